#include "pulsa_pictures.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

#include <memory>

// Resources of a static library must be registered by hand; this runs once before the first lookup.
static void initPulsaUiResources()
{
    Q_INIT_RESOURCE(pulsa_ui);
}

namespace pulsa::PulsaPictures {

namespace {

void ensureResources()
{
    static const bool done = [] {
        initPulsaUiResources();
        return true;
    }();
    (void)done;
}

QSvgRenderer* rendererFor(const QString& pictureName)
{
    static QHash<QString, std::shared_ptr<QSvgRenderer>> cache;
    const QString path = resourcePath(pictureName);
    if (path.isEmpty())
        return nullptr;
    auto it = cache.find(path);
    if (it == cache.end()) {
        auto renderer = std::make_shared<QSvgRenderer>(path);
        if (!renderer->isValid())
            return nullptr;
        it = cache.insert(path, renderer);
    }
    return it->get();
}

}  // namespace

QString resourcePath(const QString& pictureName)
{
    ensureResources();
    const QString base = QFileInfo(pictureName).completeBaseName();
    if (base.isEmpty())
        return {};
    const QString path = QStringLiteral(":/pulsa_ui/assets/%1.svg").arg(base);
    return QFile::exists(path) ? path : QString();
}

bool exists(const QString& pictureName)
{
    return !resourcePath(pictureName).isEmpty();
}

QSizeF naturalSize(const QString& pictureName)
{
    auto* r = rendererFor(pictureName);
    return r ? r->viewBoxF().size() : QSizeF();
}

void paint(QPainter& painter, const QString& pictureName, const QRectF& target)
{
    auto* r = rendererFor(pictureName);
    if (!r || target.isEmpty())
        return;
    const QSizeF natural = r->viewBoxF().size();
    QSizeF fitted = natural.scaled(target.size(), Qt::KeepAspectRatio);
    QRectF box(QPointF(), fitted);
    box.moveCenter(target.center());
    r->render(&painter, box);
}

QImage image(const QString& pictureName, QSize size, qreal devicePixelRatio)
{
    if (size.isEmpty() || !rendererFor(pictureName))
        return {};
    QImage img(size * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    img.setDevicePixelRatio(devicePixelRatio);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    paint(p, pictureName, QRectF(QPointF(), QSizeF(size)));
    return img;
}

QPixmap pixmap(const QString& pictureName, QSize size, qreal devicePixelRatio)
{
    return QPixmap::fromImage(image(pictureName, size, devicePixelRatio));
}

QPixmap tinted(const QString& pictureName, QSize size, const QColor& color, qreal devicePixelRatio)
{
    QImage img = image(pictureName, size, devicePixelRatio);
    if (img.isNull())
        return {};
    QPainter p(&img);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(QRectF(QPointF(), QSizeF(size)), color);
    p.end();
    return QPixmap::fromImage(img);
}

}  // namespace pulsa::PulsaPictures
