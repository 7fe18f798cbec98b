#include "app/app.h"

#include "soravel/app_bus.h"
#include "soravel/version.h"

#include <QApplication>
#include <QTextStream>

namespace soravel {

int run_application(int argc, char** argv)
{
    // Answered before the application object exists, so it works without a display.
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--version") == 0) {
            QTextStream(stdout) << "Soravel " << VERSION << " (build " << BUILD << ")\n";
            return 0;
        }
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Soravel"));
    QApplication::setOrganizationName(QStringLiteral("Soravel"));
    AppBus bus;
    return 0;
}

} // namespace soravel
