// The floor of a start on Qt Widgets: an application that shows one empty
// window of the given size and ends when it is closed.
//   bench_floor_window WIDTH HEIGHT
#include <QApplication>
#include <QWidget>

#include <cstdlib>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(argc > 2 ? std::atoi(argv[1]) : 709, argc > 2 ? std::atoi(argv[2]) : 325);
    window.show();
    return app.exec();
}
