// The yardstick of firstpaint_bench: the least a Qt 6 program does to show a picture, one label
// showing a JPEG in a top-level window; it stamps its first paint (firstpaintstamp.h).
//   firstpaint_minimal PICTURE
#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <cstdio>

#include "platform/bench/firstpaintstamp.h"

namespace {

class TPictureLabel : public QLabel {
protected:
    void paintEvent(QPaintEvent* E) override {
        QLabel::paintEvent(E);
        StampFirstPaint();
    }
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
