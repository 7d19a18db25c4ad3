/*
 * Opens the log before the application object exists and keeps it until after that object is
 * destroyed.
 */
#include "app/Plovane.h"
#include "app/WindowsPaths.h"

#include "base/Logger.h"

#include <QString>

int main(int argc, char **argv)
{
    Q_INIT_RESOURCE(zavmo_res);

    Logger logger;
    logger.open(QStringLiteral("%1\\zavmo.log").arg(WindowsPaths::tempFolder()));

    int result = 0;
    {
        Plovane app(argc, argv);
        result = app.run();
    }
    return result;
}
