#pragma once

// Paints a blurhash preview: the decoded 24 × 24 picture as a grid of cells
// over the whole box (each cell half a pixel larger to hide seams), or the
// backdrop when the text does not decode. Decodes only when the text
// changes and repaints only when the preview or the box changes.

#include "base/bytes/bytes.h"

#include <QColor>
#include <QPainter>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

namespace kavru::thread {

// The cell of preview pixel (row i, column j) in a box of `size`.
QRectF blurHashCell(int row, int column, QSizeF size);

// Paints the preview's cells (or `ground` without one) over a box of `size`
// with corners of `radius`. Only the corners are smoothed: cells drawn
// with smoothing would let the ground show through along their edges.
void paintBlurHash(QPainter& painter, QSizeF size, qreal radius, const std::optional<Bytes>& preview, QColor ground);

class BlurHashView : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QString hash READ hash WRITE setHash NOTIFY hashChanged)
    // Used where there is no preview; an invalid colour stands for the
    // theme's highest surface container (the view passes it in `fallback`).
    Q_PROPERTY(QColor backdrop READ backdrop WRITE setBackdrop NOTIFY backdropChanged)
    Q_PROPERTY(QColor fallback READ fallback WRITE setFallback NOTIFY backdropChanged)
    // Rounded corners of the box (0: square).
    Q_PROPERTY(qreal radius MEMBER radius_ NOTIFY backdropChanged)
    Q_PROPERTY(bool decoded READ decoded NOTIFY hashChanged)
    Q_PROPERTY(int decodeCount READ decodeCount NOTIFY hashChanged)
public:
    explicit BlurHashView(QQuickItem* parent = nullptr);

    const QString& hash() const { return hash_; }
    void setHash(const QString& hash);
    QColor backdrop() const { return backdrop_; }
    void setBackdrop(const QColor& color);
    QColor fallback() const { return fallback_; }
    void setFallback(const QColor& color);
    bool decoded() const { return preview_.has_value(); }
    int decodeCount() const { return decodeCount_; }

    void paint(QPainter* painter) override;

signals:
    void hashChanged();
    void backdropChanged();

private:
    QString hash_;
    QColor backdrop_;
    QColor fallback_;
    std::optional<Bytes> preview_;
    int decodeCount_ = 0;
    qreal radius_ = 0;
};

}  // namespace kavru::thread
