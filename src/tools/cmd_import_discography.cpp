/*
 * Command that checks its two paths, opens or creates the database, imports the export folder
 * through one handle and commits at the end. The catch block undoes the creation of a new file and
 * passes the error on.
 */
#include "metadata/error.h"
#include "tools/commands.h"
#include "tools/discography_importer.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>

namespace soravel::tools {

// Builds or extends a recordings table from an HTML discography export, for inspecting the raw
// data. Everything is written in one transaction, so a failed import leaves the database as it
// was (and removes it when it did not exist before).
int cmd_import_discography(const QStringList& args)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Import the recordings of an HTML discography export into the "
                       "`recordings` table of a database."));
    parser.addHelpOption();
    parser.addPositionalArgument(
        QStringLiteral("SOURCE_DIR"),
        QStringLiteral("Export folder: track/*.html with optional work/*.html, or a folder of "
                       "*.html and *.htm recording pages."));
    parser.addPositionalArgument(
        QStringLiteral("DB"),
        QStringLiteral("SQLite database; created with its folders when missing."));
    parser.process(QStringList{QStringLiteral("soravel-cli import-discography")} + args);

    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 2) {
        QTextStream(stderr) << parser.helpText();
        return 2;
    }
    const QString source_dir = positional.at(0);
    const QString db_path = positional.at(1);
    // Checked before the database is touched, so a mistyped folder does not leave a new, empty
    // database behind.
    if (!QFileInfo(source_dir).isDir())
        throw Error(QStringLiteral("no such folder: %1")
                        .arg(QDir::toNativeSeparators(source_dir))
                        .toStdString());

    QTextStream out(stdout);
    out.setEncoding(QStringConverter::Utf8);
    out << "Importing " << QDir::toNativeSeparators(source_dir) << " into "
        << QDir::toNativeSeparators(db_path) << '\n';
    out.flush();

    // Has to be asked before init_db, which may create the file; later the answer would be true
    // for a new database as well.
    const bool existed = QFileInfo::exists(db_path);
    int added = 0;
    try {
        const discography::RecordingsDb db = discography::init_db(db_path);
        discography::RecordingsHandle handle = db.open();
        added = discography::import_directory(source_dir, handle, true, &out);
        handle.commit();
    } catch (...) {
        // The handle and the database object were declared inside the try block, so they are
        // already destroyed when the file is removed.
        if (!existed)
            QFile::remove(db_path);
        throw;
    }
    out << added << " recordings added.\n";
    out.flush();
    // A failed write of the messages returns 1 even though the import has been committed by then.
    return out.status() == QTextStream::Ok ? 0 : 1;
}

} // namespace soravel::tools
