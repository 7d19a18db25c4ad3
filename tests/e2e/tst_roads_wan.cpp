// Roads of the internet connection: static, dial-up, an internet that does not answer.
#include "tests/e2e/RoadRun.h"

class WanRoads : public QObject
{
    Q_OBJECT

private slots:
    void roads_data()
    {
        RoadRun::addRows({"wan-static", "wan-dial-modify", "no-internet", "internet-late"});
    }
    void roads() { RoadRun::walkAndCheck(); }
};

QTEST_GUILESS_MAIN(WanRoads)
#include "tst_roads_wan.moc"
