#pragma once

#include <QString>

// Where the register is, as --register names it: an SQLite file, or a database on a
// PostgreSQL server, postgresql://USER@HOST[:PORT]/DATABASE (or postgres://), with the
// settings of libpq (sslmode=verify-full, say) as query parameters.
//
// The password is never part of it: libpq reads it from PGPASSWORD or the user's ~/.pgpass.
// A URL that holds one is refused, and the refusal does not repeat the URL.
struct RegisterLocation {
    enum class Engine { Sqlite, Postgres };
    Engine engine = Engine::Sqlite;
    QString file; // the SQLite file

    QString host;
    int port = -1; // -1: the server's default, 5432
    QString user;  // empty: libpq's default, the user's login name
    QString database;
    // The libpq settings of the URL, each value quoted as libpq reads it, separated by ";"
    // as Qt SQL's connect options are.
    QString settings;

    // How messages name it: the file, or the URL without its settings.
    QString display;
    QString error; // why the text names no register; empty when it does
};

// The register the text names; a text that is not a postgresql:// or postgres:// URL is an
// SQLite file.
RegisterLocation parseRegisterLocation(const QString& text);
