// A quit from the tray at each page that waits for the router or the PC.
#include "tests/e2e/RoadRun.h"

class TrayRoads : public QObject
{
    Q_OBJECT

private slots:
    void roads_data()
    {
        RoadRun::addRows({"tray-quit-detect", "tray-quit-wan-detect", "tray-quit-wan-save", "tray-quit-wlan-save", "tray-quit-router-check"});
    }
    void roads() { RoadRun::walkAndCheck(); }
};

QTEST_GUILESS_MAIN(TrayRoads)
#include "tst_roads_tray.moc"
