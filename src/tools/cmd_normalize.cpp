#include "metadata/normalize.h"
#include "tools/commands.h"

#include <QTextStream>

#include <cstdio>

namespace soravel::tools {

// Prints the search key of each line of standard input, so that keys can be checked against
// other tools and data files line by line.
int cmd_normalize(const QStringList& args)
{
    QTextStream err(stderr);
    if (!args.isEmpty()) {
        err << "usage: soravel-cli normalize < lines.txt\n"
            << "Prints the search-key form of each UTF-8 line of standard input.\n";
        return 2;
    }
    QTextStream in(stdin);
    QTextStream out(stdout);
    in.setEncoding(QStringConverter::Utf8);
    out.setEncoding(QStringConverter::Utf8);
    QString line;
    while (in.readLineInto(&line))
        out << metadata::normalize(line) << '\n';
    out.flush();
    return out.status() == QTextStream::Ok ? 0 : 1;
}

} // namespace soravel::tools
