#pragma once

// Runs the real soravel-cli, as a user or a script does.

#include <QByteArray>
#include <QProcess>
#include <QStringList>

struct CliRun {
    int code = -1; // -1: it crashed, or was stopped after running far too long
    QByteArray out;
    QByteArray err;
};

// Any program, bounded: one that hangs is stopped after a minute and counts as crashed.
inline CliRun run_process(const QString& program, const QStringList& args)
{
    QProcess process;
    process.start(program, args);
    CliRun run;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

inline CliRun run_soravel_cli(const QStringList& args)
{
    return run_process(QStringLiteral(SORAVEL_CLI_PATH), args);
}
