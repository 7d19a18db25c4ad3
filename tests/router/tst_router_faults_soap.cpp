// The fault table for the SOAP client itself, the readiness wait, the probe and the internet check.
#include "tests/router/FaultTableKit.h"

using FaultTable::Op;

class TestFaultsSoap : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { m_table.initTestCase(); }
    void init() { m_table.init(); }
    void cleanup() { m_table.cleanup(); }
    void faults_data() { m_table.addRows({Op::Invoke, Op::Ensure, Op::Probe, Op::Internet}); }
    void faults() { m_table.run(); }

private:
    FaultTable::Runner m_table;
};

QTEST_MAIN(TestFaultsSoap)
#include "tst_router_faults_soap.moc"
