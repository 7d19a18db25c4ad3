// Renders the user guide (HTML) into the PDF that ships beside the program.
// Runs at build time: zavmo-helpgen INPUT.html OUTPUT.pdf
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextDocument>

#include <cstdio>

// Returns 2 for a wrong argument count, 1 when a file cannot be read, written or saved, and 0 once
// the PDF is in place.
int main(int argc, char **argv)
{
    // No display is needed to lay out text.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform is chosen during construction, so the variable has to be set before this line.
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: zavmo-helpgen INPUT.html OUTPUT.pdf\n");
        return 2;
    }
    QFile input(args.at(1));
    if (!input.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "zavmo-helpgen: cannot read %s\n", qPrintable(args.at(1)));
        return 1;
    }
    const QString html = QString::fromUtf8(input.readAll());

    // Output goes to a temporary file until commit(), so a failed run leaves an earlier PDF
    // untouched.
    QSaveFile output(args.at(2));
    if (!output.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "zavmo-helpgen: cannot write %s\n", qPrintable(args.at(2)));
        return 1;
    }
    {
        // The block destroys the writer before commit() closes the device it writes to.
        QPdfWriter writer(&output);
        writer.setTitle(QStringLiteral("Tamrix Router Assistant - User Guide"));
        writer.setCreator(QStringLiteral("Tamrix Router Assistant"));
        // At 300 dots per inch, the 174 mm between the side margins (210 - 2 * 18) come to about
        // 2055 dots.
        writer.setResolution(300);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                         QMarginsF(18, 16, 18, 16), QPageLayout::Millimeter));

        QTextDocument document;
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSize(10);
        document.setDefaultFont(font);
        document.setHtml(html);
        document.print(&writer);
    }
    if (!output.commit()) {
        std::fprintf(stderr, "zavmo-helpgen: cannot save %s\n", qPrintable(args.at(2)));
        return 1;
    }
    return 0;
}
