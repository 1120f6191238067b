// The yardstick of firstpaint_bench: the least a Qt 6 program does to show a picture, one label
// showing a JPEG in a top-level window. With QM_FIRST_PAINT_STAMP naming a file it writes there the
// monotonic clock in nanoseconds once its first paint has gone to the window system (the next turn
// of the loop), and ends, as the program does under the same variable.
//   firstpaint_minimal PICTURE
#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

namespace {

class TPictureLabel : public QLabel {
protected:
    void paintEvent(QPaintEvent* E) override {
        QLabel::paintEvent(E);
        if (FPainted) return;
        FPainted = true;
        const char* path = std::getenv("QM_FIRST_PAINT_STAMP");
        if (!path || !*path) return;
        QTimer::singleShot(0, [file = std::string(path)] {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            std::ofstream(file) << int64_t(now.tv_sec) * 1000000000 + now.tv_nsec << "\n";
            QApplication::quit();
        });
    }

private:
    bool FPainted = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: firstpaint_minimal PICTURE\n");
        return 2;
    }
    TPictureLabel label;
    const QPixmap picture(QString::fromLocal8Bit(argv[1]));
    if (picture.isNull()) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    label.setPixmap(picture);
    label.setWindowTitle(QStringLiteral("Picture"));
    label.show();
    return app.exec();
}
