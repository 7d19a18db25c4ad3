// The machine's ping program, with the Windows command line
// ("ping -n 1 -w 1 ADDRESS"). It sends nothing: whether the address answers
// is the world's "hosts" entry. Exit code 0 when a reply came, 1 otherwise.
#include <standin/hosts.h>
#include <standin/machine.h>

#include <QCoreApplication>
#include <QHostAddress>
#include <QJsonObject>
#include <QTextStream>
#include <QThread>

namespace {

// Hands back the failure exit code, so main can print the help and leave in one return statement.
int usage(QTextStream &out)
{
    out << "\r\nUsage: ping [-t] [-n count] [-l size] [-w timeout] target_name\r\n";
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const QStringList args = app.arguments().mid(1);
    int count = 4;
    int timeoutMs = 4000;
    int size = 32;
    QString target;
    for (int i = 0; i < args.size(); ++i) {
        const QString a = args.at(i);
        bool ok = true;
        // An option that comes last has no value to read, so it fails this test, reaches the
        // branch for unknown options and is rejected there.
        if (a == QLatin1String("-n") && i + 1 < args.size()) {
            count = args.at(++i).toInt(&ok);
            // Zero must be refused here, because the loss percentage at the end divides by count.
            ok = ok && count > 0;
        } else if (a == QLatin1String("-w") && i + 1 < args.size()) {
            timeoutMs = args.at(++i).toInt(&ok);
            ok = ok && timeoutMs >= 0;
        } else if (a == QLatin1String("-l") && i + 1 < args.size()) {
            size = args.at(++i).toInt(&ok);
            ok = ok && size >= 0 && size <= 65500;
        } else if (a == QLatin1String("-t")) {
            count = 4; // runs until stopped on Windows; a bounded run here
        } else if (a.startsWith(QLatin1Char('-')) || !target.isEmpty()) {
            // Reached by an unknown option and also by a second address.
            ok = false;
        } else {
            target = a;
        }
        // Only the index moved past the value, so a still holds the option's own name for the
        // message.
        if (!ok) {
            out << "Bad value for option " << a << ".\r\n";
            return 1;
        }
    }
    if (target.isEmpty())
        return usage(out);
    // Parses a literal address and resolves no names: "router" gives a null address, and an IPv6
    // literal is turned away by the protocol test.
    const QHostAddress address(target);
    if (address.isNull() || address.protocol() != QAbstractSocket::IPv4Protocol) {
        out << "Ping request could not find host " << target << ". Please check the name and try again.\r\n";
        return 1;
    }
    const QString text = address.toString();
    out << "\r\nPinging " << text << " with " << size << " bytes of data:\r\n";
    int received = 0;
    for (int i = 0; i < count; ++i) {
        // The pause falls between rounds, so "-n 1" has none.
        if (i > 0)
            QThread::msleep(ulong(standin::scaledMs(1000)));
        // The world is read again in each round, so a host that changes during the run changes the
        // later answers.
        const bool reply = standin::hostAnswers(standin::World::read(), text, standin::nowMs());
        if (reply) {
            ++received;
            out << "Reply from " << text << ": bytes=" << size << " time<1ms TTL=64\r\n";
        } else {
            QThread::msleep(ulong(standin::scaledMs(timeoutMs)));
            out << "Request timed out.\r\n";
        }
        // The stream buffers its output; flushing lets a reader on a pipe see each round as it
        // ends.
        out.flush();
    }
    standin::journal(QStringLiteral("ping"),
                     QJsonObject{{QStringLiteral("address"), text}, {QStringLiteral("received"), received}});
    const int lost = count - received;
    // Integer division rounds the loss down: 3 sent and 2 received is 1 * 100 / 3, printed as 33%.
    out << "\r\nPing statistics for " << text << ":\r\n"
        << "    Packets: Sent = " << count << ", Received = " << received << ", Lost = " << lost << " ("
        << (lost * 100 / count) << "% loss),\r\n";
    if (received > 0)
        out << "Approximate round trip times in milli-seconds:\r\n"
            << "    Minimum = 0ms, Maximum = 0ms, Average = 0ms\r\n";
    return received > 0 ? 0 : 1;
}
