// Roads through the guide pages and to the help page.
#include "tests/e2e/RoadRun.h"

class GuideRoads : public QObject
{
    Q_OBJECT

private slots:
    void roads_data()
    {
        RoadRun::addRows({"no-access-point-cable", "radio-off", "service-stopped", "wan-down", "reconnect-fails"});
    }
    void roads() { RoadRun::walkAndCheck(); }
};

QTEST_GUILESS_MAIN(GuideRoads)
#include "tst_roads_guides.moc"
