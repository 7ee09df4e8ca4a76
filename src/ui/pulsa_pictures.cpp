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

QSvgRenderer* rendererFor(const QString& assetName)
{
    static QHash<QString, std::shared_ptr<QSvgRenderer>> cache;
    const QString path = resourcePath(assetName);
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

QString resourcePath(const QString& assetName)
{
    ensureResources();
    const QString base = QFileInfo(assetName).completeBaseName();
    if (base.isEmpty())
        return {};
    const QString path = QStringLiteral(":/pulsa_ui/assets/%1.svg").arg(base);
    return QFile::exists(path) ? path : QString();
}

bool exists(const QString& assetName)
{
    return !resourcePath(assetName).isEmpty();
}

QSizeF naturalSize(const QString& assetName)
{
    auto* r = rendererFor(assetName);
    return r ? r->viewBoxF().size() : QSizeF();
}

void paint(QPainter& painter, const QString& assetName, const QRectF& target)
{
    auto* r = rendererFor(assetName);
    if (!r || target.isEmpty())
        return;
    const QSizeF natural = r->viewBoxF().size();
    QSizeF fitted = natural.scaled(target.size(), Qt::KeepAspectRatio);
    QRectF box(QPointF(), fitted);
    box.moveCenter(target.center());
    r->render(&painter, box);
}

QImage image(const QString& assetName, QSize size, qreal devicePixelRatio)
{
    if (size.isEmpty() || !rendererFor(assetName))
        return {};
    QImage img(size * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    img.setDevicePixelRatio(devicePixelRatio);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    paint(p, assetName, QRectF(QPointF(), QSizeF(size)));
    return img;
}

QPixmap pixmap(const QString& assetName, QSize size, qreal devicePixelRatio)
{
    return QPixmap::fromImage(image(assetName, size, devicePixelRatio));
}

QPixmap tinted(const QString& assetName, QSize size, const QColor& color, qreal devicePixelRatio)
{
    QImage img = image(assetName, size, devicePixelRatio);
    if (img.isNull())
        return {};
    QPainter p(&img);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(QRectF(QPointF(), QSizeF(size)), color);
    p.end();
    return QPixmap::fromImage(img);
}

}  // namespace pulsa::PulsaPictures
