#pragma once

#include "io/result.h"

#include <QObject>
#include <QString>

// The optional parts of Galvora (app/optional_parts.h), each a plugin of its own.
enum class Part { Publisher, Viewer, Register, Inspections };

// The folder the plugins are loaded from: plugins/ beside the core library, in a build and
// where it is installed (libexec/galvora/plugins), wherever the programs are.
QString partFolder();

// The part's plugin file in that folder.
QString partFile(Part part);

// The part's plugin, loaded the first time it is asked for and kept for the rest of the
// run. A plugin that is missing, fails to load or is not that part fails with one line that
// names it: "cannot load the MQTT publisher (PATH): why".
Result<QObject*> loadPartObject(Part part, const char* interfaceId);

template <class Interface> Result<Interface*> loadPart(Part part) {
    const Result<QObject*> object = loadPartObject(part, qobject_interface_iid<Interface*>());
    if (!object.ok())
        return Failure{object.error()};
    return qobject_cast<Interface*>(*object);
}
