// Roads after the set-up: the next start, the router lost and found, sleep and resume.
#include "tests/e2e/RoadRun.h"

class LifeRoads : public QObject
{
    Q_OBJECT

private slots:
    void roads_data()
    {
        RoadRun::addRows({"restart-finds-router", "router-lost-found", "sleep-resume"});
    }
    void roads() { RoadRun::walkAndCheck(); }
};

QTEST_GUILESS_MAIN(LifeRoads)
#include "tst_roads_life.moc"
