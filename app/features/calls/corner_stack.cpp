/*
 * Places the stack of small call pictures and carries it through a drag. The facade passes the
 * pointer's movements to the cubit, which keeps only an offset from the rest; the shown rectangle
 * is the rest moved by that offset. A drop turns the dropped rectangle into a corner, which is
 * written to the observable shared with the call, and the new rest follows from it.
 */
#include "features/calls/corner_stack.h"

#include <QVariantMap>

namespace kavru::calls {

// Stops the glide's timer, so a stack caught in mid-glide follows the pointer at once.
void CornerStackCubit::dragStarted() {
    glide_.cancel();
    if (state().gliding) emitState(CornerStackState{state().offset, false});
}

void CornerStackCubit::dragMoved(QPointF delta) {
    // Steps add up: (10, 0) and then (5, -3) leave the offset at (15, -3).
    emitState(CornerStackState{state().offset + delta, false});
}

CallStackCorner CornerStackCubit::dragEnded(QRectF rest, QSizeF area) {
    // Must be worked out before the state below sets the offset back to zero, or every drop would
    // count as made at the rest.
    const QRectF dropped = rest.translated(state().offset);
    glide_.cancel();
    emitState(CornerStackState{QPointF(), true});
    // Ends only the gliding flag, after 180 ms; a new drag cancels it.
    glide_ = clock_.singleShot(kGlideMs, [this] { emitState(CornerStackState{state().offset, false}); });
    return callNearestCorner(dropped, area);
}

QRectF cornerStackRest(const std::vector<CallPicture>& pictures, CallStackCorner corner, QMarginsF insets,
                       QSizeF area) {
    const QSizeF size = callCornerStackSize(pictures, true);
    return callCornerStackAnchor(corner, insets, callTrailingColumn()).resolve(size, area);
}

QString callPictureName(CallPicture picture) {
    switch (picture) {
    case CallPicture::theirScreen:
        return QStringLiteral("theirScreen");
    case CallPicture::theirFace:
        return QStringLiteral("theirFace");
    case CallPicture::yourScreen:
        return QStringLiteral("yourScreen");
    case CallPicture::yourFace:
        return QStringLiteral("yourFace");
    }
    return {};
}

CornerStackFacade::CornerStackFacade(Clock& clock, Observable<CallStackCorner>& corner, bool pickable, QObject* parent)
    : StateFacade(parent), cubit_(clock), corner_(corner), pickable_(pickable) {
    follow(cubit_);
    corners_ = corner_.changes().listen([this](const CallStackCorner&) { emit stateChanged(); });
}

CornerStackFacade::~CornerStackFacade() {
    // Stops listening first, so closing the cubit cannot reach a facade that is being destroyed.
    stopFollowing();
    cubit_.close();
}

void CornerStackFacade::setPictures(std::vector<CallPicture> pictures, std::vector<QObject*> tracks) {
    // Guarded pointers turn null when a track is deleted elsewhere, so tiles() never hands out a
    // dangling one.
    std::vector<QPointer<QObject>> held(tracks.begin(), tracks.end());
    if (pictures == pictures_ && held == tracks_) return;
    pictures_ = std::move(pictures);
    tracks_ = std::move(held);
    emit stateChanged();
}

QVariantList CornerStackFacade::tiles() const {
    QVariantList tiles;
    for (size_t i = 0; i < pictures_.size(); ++i) {
        const CallPicture picture = pictures_[i];
        const QSizeF size = callCornerTileSize(picture, true);
        // The track list may be shorter than the pictures; those beyond its end get null.
        QObject* track = i < tracks_.size() ? tracks_[i].data() : nullptr;
        tiles.append(QVariantMap{
            {QStringLiteral("picture"), callPictureName(picture)},
            {QStringLiteral("width"), size.width()},
            {QStringLiteral("height"), size.height()},
            {QStringLiteral("self"), picture == CallPicture::yourScreen || picture == CallPicture::yourFace},
            {QStringLiteral("track"), QVariant::fromValue(track)}});
    }
    return tiles;
}

QString CornerStackFacade::corner() const {
    switch (corner_.value()) {
    case CallStackCorner::topLeft:
        return QStringLiteral("topLeft");
    case CallStackCorner::topRight:
        return QStringLiteral("topRight");
    case CallStackCorner::bottomLeft:
        return QStringLiteral("bottomLeft");
    case CallStackCorner::bottomRight:
        return QStringLiteral("bottomRight");
    }
    return {};
}

QRectF CornerStackFacade::rest() const {
    return cornerStackRest(pictures_, corner_.value(), QMarginsF(), area_);
}

void CornerStackFacade::setArea(double width, double height) {
    const QSizeF area(width, height);
    if (area == area_) return;
    area_ = area;
    emit stateChanged();
}

void CornerStackFacade::dragEnd() {
    // The rest is still that of the old corner here. Gliding is already on when the new corner is
    // set, so the move to it is a glide.
    corner_.set(cubit_.dragEnded(rest(), area_));
}

void CornerStackFacade::pick(const QString& picture) {
    if (pickable_) emit picked(picture);
}

}  // namespace kavru::calls
