// The fault table for discovery and reconnection, whose passes and retries run on the time scale.
#include "tests/router/FaultTableKit.h"

using FaultTable::Op;

class TestFaultsDiscovery : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { m_table.initTestCase(); }
    void init() { m_table.init(); }
    void cleanup() { m_table.cleanup(); }
    void faults_data() { m_table.addRows({Op::Discovery, Op::Reconnect}); }
    void faults() { m_table.run(); }

private:
    FaultTable::Runner m_table;
};

QTEST_MAIN(TestFaultsDiscovery)
#include "tst_router_faults_discovery.moc"
