// Roads of the WiFi set-up: passwords and keys, Windows XP, the choice of router.
#include "tests/e2e/RoadRun.h"

class WifiRoads : public QObject
{
    Q_OBJECT

private slots:
    void roads_data()
    {
        RoadRun::addRows({"wifi-dhcp-password", "wifi-key64", "windows-xp", "two-routers", "later", "invalid-password"});
    }
    void roads() { RoadRun::walkAndCheck(); }
};

QTEST_GUILESS_MAIN(WifiRoads)
#include "tst_roads_wifi.moc"
