#pragma once

#include <QString>

// Whether two paths name one file, whether or not it exists yet: through links, or as two
// names of it (a hard link, another spelling of its folder). A command that reads one file
// and writes another refuses to write over what it reads.
bool sameFile(const QString& a, const QString& b);
