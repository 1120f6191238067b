// The image reader plug-in over the picture's registry (layer-internal: includes Qt; run through
// moc). It reads a file of a format the registry holds a class for, named by its extension.
#pragma once

#include <QImageIOPlugin>

namespace plat {

class TPictureImageIOPlugin : public QImageIOPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QImageIOHandlerFactoryInterface" FILE "pictureimageio.json")

public:
    Capabilities capabilities(QIODevice* Device, const QByteArray& Format) const override;
    QImageIOHandler* create(QIODevice* Device, const QByteArray& Format) const override;
};

}  // namespace plat
