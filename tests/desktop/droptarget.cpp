// desktop_droptarget X Y W H: a window named "Ablage" at that place that
// takes what is dropped on it, as a file manager's folder takes files, and
// prints each drop: a line "format FORMAT HEX" for each of its formats, the
// data in hexadecimal, then "dropped". Prints "ready" once it is shown.
#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace {

class Target : public QWidget {
public:
    Target()
    {
        setAcceptDrops(true);
        setWindowTitle(QStringLiteral("Ablage"));
        setAutoFillBackground(true);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, QColor(0x40, 0x80, 0x40));
        setPalette(pal);
    }

protected:
    void dragEnterEvent(QDragEnterEvent* e) override { e->acceptProposedAction(); }
    void dragMoveEvent(QDragMoveEvent* e) override { e->acceptProposedAction(); }
    void dropEvent(QDropEvent* e) override
    {
        for (const QString& format : e->mimeData()->formats())
            std::printf("format %s %s\n", format.toUtf8().constData(), e->mimeData()->data(format).toHex().constData());
        std::printf("dropped\n");
        std::fflush(stdout);
        e->acceptProposedAction();
    }
    void showEvent(QShowEvent*) override
    {
        QTimer::singleShot(200, this, [] {
            std::printf("ready\n");
            std::fflush(stdout);
        });
    }
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: desktop_droptarget X Y W H\n");
        return 2;
    }
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    Target target;
    target.setGeometry(std::atoi(argv[1]), std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
    target.show();
    return app.exec();
}
