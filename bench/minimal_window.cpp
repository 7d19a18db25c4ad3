// The yardstick of the start-up benchmark: a Qt Widgets program that shows
// one window of the main window's size and says so right after show().
#include <QApplication>
#include <QWidget>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(960, 700);
    window.show();
    std::fprintf(stderr, "main window shown\n");
    std::fflush(stderr);
    return app.exec();
}
