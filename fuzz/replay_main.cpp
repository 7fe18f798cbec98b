// Runs saved inputs through one fuzz target, with any compiler and without libFuzzer:
//   soravel_fuzz_replay <target> [--optional] <file or folder>...
// A folder stands for the files directly in it. A path after --optional may be absent (the
// regression folder of a target that never crashed). The run fails when no input was run at all,
// so a misspelt corpus path cannot pass for a clean one.
#include "fuzz_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstring>

namespace {

void usage()
{
    std::fprintf(stderr, "usage: soravel_fuzz_replay <target> [--optional] <file|folder>...\n"
                         "       soravel_fuzz_replay --list\ntargets:");
    for (const FuzzTarget& t : fuzz_targets())
        std::fprintf(stderr, " %s", t.name);
    std::fprintf(stderr, "\n");
}

int run_file(const FuzzTarget& target, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qUtf8Printable(path));
        return -1;
    }
    const QByteArray bytes = file.readAll();
    // Printed before the run, so that the input a crash belongs to is the last line of the log.
    std::fprintf(stderr, "%s\n", qUtf8Printable(path));
    target.run(reinterpret_cast<const uint8_t*>(bytes.constData()),
               static_cast<size_t>(bytes.size()));
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
        for (const FuzzTarget& t : fuzz_targets())
            std::printf("%s\n", t.name);
        return 0;
    }
    if (argc < 3) {
        usage();
        return 2;
    }
    const FuzzTarget* target = nullptr;
    for (const FuzzTarget& t : fuzz_targets())
        if (std::strcmp(t.name, argv[1]) == 0)
            target = &t;
    if (!target) {
        std::fprintf(stderr, "no fuzz target named %s\n", argv[1]);
        usage();
        return 2;
    }
    fuzz_init();

    int runs = 0;
    bool optional = false;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--optional") == 0) {
            optional = true;
            continue;
        }
        const QString path = QString::fromLocal8Bit(argv[i]);
        const QFileInfo info(path);
        QStringList files;
        if (info.isDir()) {
            for (const QFileInfo& f :
                 QDir(path).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name))
                files << f.filePath();
        } else if (info.isFile()) {
            files << path;
        } else if (!optional) {
            std::fprintf(stderr, "no such input: %s\n", qUtf8Printable(path));
            return 1;
        }
        for (const QString& file : files) {
            const int ran = run_file(*target, file);
            if (ran < 0)
                return 1;
            runs += ran;
        }
        optional = false;
    }
    if (runs == 0) {
        std::fprintf(stderr, "no input to run for %s\n", target->name);
        return 1;
    }
    std::printf("%s: %d input(s) ran\n", target->name, runs);
    return 0;
}
