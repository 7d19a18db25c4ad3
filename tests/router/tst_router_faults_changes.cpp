// The fault table for the operations that change the router: restart, passwords, WAN and WiFi.
#include "tests/router/FaultTableKit.h"

using FaultTable::Op;

class TestFaultsChanges : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { m_table.initTestCase(); }
    void init() { m_table.init(); }
    void cleanup() { m_table.cleanup(); }
    void faults_data() { m_table.addRows({Op::Restart, Op::Password, Op::Wan, Op::Wifi}); }
    void faults() { m_table.run(); }

private:
    FaultTable::Runner m_table;
};

QTEST_MAIN(TestFaultsChanges)
#include "tst_router_faults_changes.moc"
