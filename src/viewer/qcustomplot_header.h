#pragma once

// QCustomPlot's header uses Qt's keywords (signals, foreach), which this project turns off
// to keep them out of its own code; they are lent to that one header and taken back.
#define signals Q_SIGNALS
#define slots Q_SLOTS
#define emit Q_EMIT
#define foreach Q_FOREACH
#include <qcustomplot.h>
#undef signals
#undef slots
#undef emit
#undef foreach
