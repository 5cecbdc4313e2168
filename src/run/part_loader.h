#pragma once

#include "cli/console_text.h"
#include "cli/options.h"
#include "io/result.h"
#include "parts/optional_parts.h"

#include <QObject>
#include <QString>

#include <optional>

// The optional parts of Galvora (parts/optional_parts.h), each a plugin of its own.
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

// The part's plugin for a command line; when it cannot be loaded, its one line is printed
// and there is none, and the program ends with 1.
template <class Interface> Interface* partForCommand(Part part) {
    const Result<Interface*> loaded = loadPart<Interface>(part);
    if (!loaded.ok()) {
        printMessage(loaded.error());
        return nullptr;
    }
    return *loaded;
}

// Publishing to a broker as the command line asks for it, with its settings read with the
// environment (the password, the host name for the meter's name); none when it does not.
// Returns the exit code when the program is to end, the message printed: the publisher's
// plugin cannot be loaded (1), or a setting cannot be used (a usage error, 2).
std::optional<ExitCode> loadPublishing(const CommandLine& line,
                                       std::optional<Publishing>& publishing);
