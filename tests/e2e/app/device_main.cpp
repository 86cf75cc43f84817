// One test device: the real host program (the host library) with the real
// application library, driven over stdin by view identifiers. Commands, one
// per line, each answered by one line "= …":
//   wait <objectName> <ms>      "= ok" once a visible item has that name, else "= timeout"
//   prop <objectName> <name>    "= <value>" of a visible item's property; "a.b" reads key b
//                               of the map (or object) in property a
//   all <objectName> <name>     "= v1|v2|…": that property of every visible item with that name,
//                               in tree order
//   find <prefix>               "= <objectName>" of the first visible item whose name starts
//                               with the prefix (depth first, in child order), else "= none"
//   findall <prefix>            "= n1|n2|…": the names of every visible item that starts with it
//   click <objectName>          "= ok" after a left click at its centre
//   rightclick <objectName>     "= ok" after a right click at its centre
//   type <objectName> <text>    "= ok" after giving it the focus and typing the text
//   bounds                      "= x y w h" of the window's client area
//   setbounds <x> <y> <w> <h>   "= ok"
//   key <objectName> <key>      "= ok" after giving it the focus and pressing the key
//                               (Return, Escape, Tab, Up, Down, or one character)
//   hide / show                 "= ok" after hiding or showing (and raising) the window
//   visible                     "= true" or "= false": whether the window is shown
//   close                       closes the window ("= ok"); the program then ends
// Commands of the workspace and account journeys:
//   go <location>               "= ok" after the router went there (as an in-app link does),
//                               "= missing" without a router view
//   push <location>             "= ok" after the router pushed it
//   location                    "= <location>" on top of the router
//   hover <objectName>          "= ok" after the mouse moved onto its centre (nothing pressed)
//   lines <objectName>          "= <text>" of a visible item, each line break written as a backslash and "n"
//   pick <path>                 "= ok" after answering the open file dialog with that local
//                               file (as the user choosing it would), else "= none"
// A command may start with its number, "#<n> wait …": its answer then
// carries it, "= #<n> ok", so a driver that gave up on an answer never
// takes it for the next one's ("wait" answers later, after other commands).
// Events arrive as lines "! …": "! first-frame <phase>", "! handed-over <link>".

#include "host/host_program.h"

#include <QGuiApplication>
#include <QHash>
#include <QJSValue>
#include <QTest>
#include <QQuickItem>
#include <QSocketNotifier>
#include <QDeadlineTimer>
#include <QTimer>
#include <QUrl>

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <utility>

namespace {

// The number of the command being answered ("#12 "), or empty.
QString& answerTag() {
    static QString tag;
    return tag;
}

void say(const QString& line) {
    const QString out = line.startsWith(QLatin1String("= ")) ? QStringLiteral("= ") + answerTag() + line.mid(2) : line;
    std::fprintf(stdout, "%s\n", qPrintable(out));
    std::fflush(stdout);
}

QQuickItem* findVisible(QQuickItem* item, const std::function<bool(const QString&)>& matches) {
    if (!item || !item->isVisible()) return nullptr;
    if (matches(item->objectName())) return item;
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = findVisible(child, matches)) return found;
    }
    return nullptr;
}

QQuickItem* findVisible(QQuickItem* item, const QString& name) {
    return findVisible(item, [&name](const QString& objectName) { return objectName == name; });
}

// A property, or with "a.b" the key b of the map or object held in a.
QString readProperty(const QObject* item, const QString& path) {
    const QStringList parts = path.split(QLatin1Char('.'));
    QVariant value = item->property(qPrintable(parts.front()));
    for (qsizetype i = 1; i < parts.size(); ++i) {
        if (value.canConvert<QJSValue>() && value.value<QJSValue>().isObject()) {
            value = value.value<QJSValue>().property(parts[i]).toVariant();
        } else if (value.canConvert<QVariantMap>() && value.metaType().id() != QMetaType::QString) {
            value = value.toMap().value(parts[i]);
        } else if (const QObject* inner = value.value<QObject*>()) {
            value = inner->property(qPrintable(parts[i]));
        } else {
            return QStringLiteral("?");
        }
    }
    return value.toString();
}

void collectVisible(QQuickItem* item, const QString& name, const QString& property, QStringList& values) {
    if (!item || !item->isVisible()) return;
    if (item->objectName() == name) values << readProperty(item, property);
    for (QQuickItem* child : item->childItems()) collectVisible(child, name, property, values);
}

void collectNames(QQuickItem* item, const QString& prefix, QStringList& names) {
    if (!item || !item->isVisible()) return;
    if (item->objectName().startsWith(prefix)) names << item->objectName();
    for (QQuickItem* child : item->childItems()) collectNames(child, prefix, names);
}

class Driver {
public:
    explicit Driver(kavru::host::MainWindow& window) : window_(window) {}

    void run(QString line) {
        answerTag().clear();
        if (line.startsWith(QLatin1Char('#'))) {
            answerTag() = line.section(QLatin1Char(' '), 0, 0) + u' ';
            line = line.section(QLatin1Char(' '), 1, -1, QString::SectionSkipEmpty);
        }
        const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.isEmpty()) return;
        if (runPointer(words)) return;
        const QString& command = words[0];
        if (command == QLatin1String("wait") && words.size() == 3) {
            wait(words[1], words[2].toInt());
        } else if (command == QLatin1String("prop") && words.size() == 3) {
            QQuickItem* item = find(words[1]);
            say(QStringLiteral("= ") + (item ? readProperty(item, words[2]) : QStringLiteral("?")));
        } else if (command == QLatin1String("all") && words.size() == 3) {
            QStringList values;
            collectVisible(window_.contentItem(), words[1], words[2], values);
            say(QStringLiteral("= ") + values.join(QLatin1Char('|')));
        } else if (command == QLatin1String("findall") && words.size() == 2) {
            QStringList names;
            collectNames(window_.contentItem(), words[1], names);
            say(QStringLiteral("= ") + names.join(QLatin1Char('|')));
        } else if (command == QLatin1String("find") && words.size() == 2) {
            const QString& prefix = words[1];
            QQuickItem* item = findVisible(
                window_.contentItem(), [&prefix](const QString& objectName) { return objectName.startsWith(prefix); });
            say(QStringLiteral("= ") + (item ? item->objectName() : QStringLiteral("none")));
        } else if (command == QLatin1String("click") && words.size() == 2) {
            click(words[1], Qt::LeftButton);
        } else if (command == QLatin1String("rightclick") && words.size() == 2) {
            click(words[1], Qt::RightButton);
        } else if (command == QLatin1String("type") && words.size() >= 3) {
            type(words[1], line.section(QLatin1Char(' '), 2, -1, QString::SectionSkipEmpty));
        } else if (command == QLatin1String("bounds")) {
            const QRect g = window_.geometry();
            say(QStringLiteral("= %1 %2 %3 %4").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height()));
        } else if (command == QLatin1String("setbounds") && words.size() == 5) {
            window_.setGeometry(words[1].toInt(), words[2].toInt(), words[3].toInt(), words[4].toInt());
            say(QStringLiteral("= ok"));
        } else if (command == QLatin1String("key") && words.size() == 3) {
            key(words[1], words[2]);
        } else if (command == QLatin1String("hide")) {
            window_.hide();
            say(QStringLiteral("= ok"));
        } else if (command == QLatin1String("visible")) {
            say(QStringLiteral("= ") + (window_.isVisible() ? QStringLiteral("true") : QStringLiteral("false")));
        } else if (command == QLatin1String("show")) {
            window_.show();
            window_.raise();
            window_.requestActivate();
            say(QStringLiteral("= ok"));
        } else if (runJourneyCommand(words)) {
        } else if (command == QLatin1String("pick") && words.size() >= 2) {
            pick(line.section(QLatin1Char(' '), 1, -1, QString::SectionSkipEmpty));
        } else if (command == QLatin1String("close")) {
            say(QStringLiteral("= ok"));
            window_.close();
        } else {
            say(QStringLiteral("= unknown command"));
        }
    }

private:
    QQuickItem* find(const QString& name) { return findVisible(window_.contentItem(), name); }

    // ---- journey commands (router locations) ----
    bool runJourneyCommand(const QStringList& words) {
        const QString& command = words[0];
        const bool move = (command == QLatin1String("go") || command == QLatin1String("push")) && words.size() == 2;
        if (!move && !(command == QLatin1String("location") && words.size() == 1)) return false;
        QQuickItem* view = find(QStringLiteral("router-view"));
        QObject* router = view ? view->property("router").value<QObject*>() : nullptr;
        if (!router) {
            say(QStringLiteral("= missing"));
        } else if (move) {
            QMetaObject::invokeMethod(router, qPrintable(command), Q_ARG(QString, words[1]));
            say(QStringLiteral("= ok"));
        } else {
            say(QStringLiteral("= ") + router->property("topLocation").toString());
        }
        return true;
    }
    // ---- end of journey commands ----
    // ---- The pointer resting on an item (hover bars) and texts of several
    // lines; false for other commands.
    bool runPointer(const QStringList& words) {
        if (words.size() != 2) return false;
        if (words[0] == QLatin1String("lines")) {
            QQuickItem* item = find(words[1]);
            QString text = item ? readProperty(item, QStringLiteral("text")) : QStringLiteral("?");
            text.replace(QChar(0x2029), QLatin1Char('\n')).replace(QLatin1Char('\n'), QStringLiteral("\\n"));
            say(QStringLiteral("= ") + text);
            return true;
        }
        if (words[0] != QLatin1String("hover")) return false;
        layOut();
        QQuickItem* item = find(words[1]);
        if (!item) {
            say(QStringLiteral("= missing"));
            return true;
        }
        const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        // From outside the item first, so it sees the pointer enter.
        QTest::mouseMove(&window_, QPoint(1, 1));
        QTest::mouseMove(&window_, at.toPoint());
        say(QStringLiteral("= ok"));
        return true;
    }
    // ---- end of the pointer commands

    void wait(const QString& name, int ms) {
        auto* timer = new QTimer();
        // Time on the clock: a loaded machine fires the timer late, which
        // must not stretch the wait.
        const QDeadlineTimer deadline(ms);
        QObject::connect(timer, &QTimer::timeout, timer, [this, timer, name, deadline, tag = answerTag()] {
            const bool found = find(name) != nullptr;
            if (!found && !deadline.hasExpired()) return;
            const QString asked = std::exchange(answerTag(), tag);
            say(found ? QStringLiteral("= ok") : QStringLiteral("= timeout"));
            answerTag() = asked;
            timer->deleteLater();
        });
        timer->start(20);
    }

    // Lays the scene out as the next frame would before a position is read:
    // items a model has just added stand at their positioner's origin, over
    // the ones laid out before, until the window polishes them. A person
    // never clicks between a change and its frame; a command can.
    void layOut() { window_.grabWindow(); }

    void click(const QString& name, Qt::MouseButton button) {
        layOut();
        QQuickItem* item = find(name);
        if (!item) {
            say(QStringLiteral("= missing"));
            return;
        }
        const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        // Answered first: a click may end the program.
        say(QStringLiteral("= ok"));
        QTest::mouseClick(&window_, button, Qt::NoModifier, at.toPoint());
    }

    void type(const QString& name, const QString& text) {
        QQuickItem* item = find(name);
        if (!item) {
            say(QStringLiteral("= missing"));
            return;
        }
        item->forceActiveFocus(Qt::OtherFocusReason);
        for (const QChar c : text) QTest::keyClick(&window_, c.toLatin1());
        say(QStringLiteral("= ok"));
    }

    void key(const QString& name, const QString& keyName) {
        QQuickItem* item = find(name);
        if (!item) {
            say(QStringLiteral("= missing"));
            return;
        }
        static const QHash<QString, Qt::Key> named{{QStringLiteral("Return"), Qt::Key_Return},
                                                   {QStringLiteral("Escape"), Qt::Key_Escape},
                                                   {QStringLiteral("Tab"), Qt::Key_Tab},
                                                   {QStringLiteral("Up"), Qt::Key_Up},
                                                   {QStringLiteral("Down"), Qt::Key_Down}};
        item->forceActiveFocus(Qt::OtherFocusReason);
        if (const auto it = named.find(keyName); it != named.end()) {
            QTest::keyClick(&window_, it.value());
        } else if (keyName.size() == 1) {
            QTest::keyClick(&window_, keyName.front().toLatin1());
        } else {
            say(QStringLiteral("= unknown key"));
            return;
        }
        say(QStringLiteral("= ok"));
    }

    // ---- attachments: the file dialog answered as a person picking a file would
    void pick(const QString& path) {
        QObject* dialog = window_.findChild<QObject*>(QStringLiteral("file-dialog"));
        if (!dialog) {
            say(QStringLiteral("= none"));
            return;
        }
        const QUrl chosen = QUrl::fromLocalFile(path);
        dialog->setProperty("selectedFile", chosen);
        say(QStringLiteral("= ok"));
        // As the dialog's own Save/Open button: the answer, then the dialog
        // closes (its modal ground must not stay over the window).
        QMetaObject::invokeMethod(dialog, "accepted");
        QMetaObject::invokeMethod(dialog, "close");
    }
    // ---- end of attachments

    kavru::host::MainWindow& window_;
};

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("kavru"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Kavru"));
    QGuiApplication::setQuitOnLastWindowClosed(true);

    kavru::host::HostProgram program;
    QObject::connect(&program, &kavru::host::HostProgram::handedOver,
                     [](const QString& link) { say(QStringLiteral("! handed-over ") + link); });
    if (const std::optional<int> code = program.start(QGuiApplication::arguments())) return *code;

    kavru::host::MainWindow& window = program.window();
    auto firstFrame = std::make_shared<QMetaObject::Connection>();
    *firstFrame = QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&window, firstFrame] {
        QObject::disconnect(*firstFrame);
        const QObject* root = window.rootObject();
        say(QStringLiteral("! first-frame ") + (root ? root->property("phase").toString() : QStringLiteral("none")));
    });

    Driver driver(window);
    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof(buffer));
        if (n <= 0) {
            input.setEnabled(false);
            return;
        }
        pending.append(buffer, n);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(end)).trimmed();
            pending.remove(0, end + 1);
            driver.run(line);
        }
    });
    return app.exec();
}
