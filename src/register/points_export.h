#pragma once

#include "register/inspection_register.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The points of a site as the register holds them, written as a plan with every column
// (planCsv), so that an import of it gives the same points back. Nothing for a site the
// register does not know. The command line and the Inspection window export with it.
Result<std::optional<QByteArray>> exportedPoints(InspectionRegister& reg, const QString& site);
