#include "shared/thread/thread_qml_types.h"

#include "shared/design/design_qml_types.h"
#include "shared/thread/attachment_tile.h"
#include "shared/thread/blurhash_view.h"
#include "shared/thread/bubble_outline.h"
#include "shared/thread/hero_flight.h"
#include "shared/thread/link_text.h"
#include "shared/thread/rounded_picture.h"
#include "shared/thread/thread_rows_model.h"
#include "shared/thread/thread_service_items.h"
#include "shared/thread/thread_services.h"
#include "shared/thread/thread_support.h"
#include "shared/thread/thread_texts.h"

#include <QQmlEngine>

namespace kavru::thread {

void registerThreadQmlTypes(DesignRuntime& design, ThreadServices& services) {
    design.carrier().provide(services);
    static TextMap* texts = new TextMap(kThreadTexts, design.theme());
    qmlRegisterSingletonInstance("Kavru.Thread", 1, 0, "ThreadTexts", texts);
    static auto* support = new ThreadSupport;
    qmlRegisterSingletonInstance("Kavru.Thread", 1, 0, "ThreadSupport", support);
    qmlRegisterType<AttachmentTile>("Kavru.Thread", 1, 0, "AttachmentTile");
    qmlRegisterType<LinkTextModel>("Kavru.Thread", 1, 0, "LinkTextModel");
    qmlRegisterType<BlurHashView>("Kavru.Thread", 1, 0, "BlurHashPainter");
    qmlRegisterType<BubbleOutline>("Kavru.Thread", 1, 0, "BubbleOutline");
    qmlRegisterType<RoundedPicture>("Kavru.Thread", 1, 0, "RoundedPicture");
    qmlRegisterType<HeroFlight>("Kavru.Thread", 1, 0, "HeroFlight");
    qmlRegisterType<DayLabel>("Kavru.Thread", 1, 0, "DayLabel");
    qmlRegisterType<ReceivedFileOpener>("Kavru.Thread", 1, 0, "ReceivedFileOpener");
    qmlRegisterUncreatableType<ThreadRowsModel>("Kavru.Thread", 1, 0, "ThreadRowsModel",
                                                QStringLiteral("made by a room's view"));
}

}  // namespace kavru::thread
