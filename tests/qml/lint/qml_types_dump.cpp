// Writes the type descriptions of every C++ type the program hands to QML,
// read from the registrations themselves: the program is composed as it
// starts (over a temporary folder and a file keychain), the engine is set up
// as the program's (configureQmlEngine), then every registered type of a
// Kavru.* module is described in the qmltypes format the QML linter reads.
// One file per module, in <out>/Kavru/<Area>/.
//
// Each module's file holds the module's exports and, without exports, every
// other C++ type of ours the module's types reach (base classes, the object
// types of properties, parameters and return values), so the linter can
// follow a facade's property into the object it returns whatever the file
// imports.
//
// Two descriptions differ from the bare C++ on purpose:
// - a text table (a QQmlPropertyMap singleton such as ChatTexts) is
//   described by the keys its instance holds, so `ChatTexts.sendd` is a
//   finding like any misspelt property;
// - a QVariantMap or a QVariantList reaches QML as a JavaScript object or
//   array, so it is described as `var` (the linter would otherwise know it as
//   a value without members, and refuse `rows.push(...)`).
#include "app/composition.h"
#include "app/qml_engine_setup.h"
#include "base/registry/service_registry.h"
#include "platform/keychain/file_keychain_store.h"
#include "platform/window/fake_window_manager.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMetaEnum>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QQmlEngine>
#include <QQmlPropertyMap>
#include <QTemporaryDir>
#include <QTextStream>
#include <private/qqmlmetatype_p.h>
#include <private/qqmltype_p.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <vector>

namespace {

const QString kModulePrefix = QStringLiteral("Kavru.");

// Qt's own classes are described by Qt's modules; ours live in namespaces.
bool isOurClass(const char* className) {
    return QByteArray(className).contains("::");
}

struct TypeDumpExport {
    QString module;
    QString name;
    QTypeRevision version;
    bool singleton = false;
    bool creatable = true;
};

// A property, parameter or return type in the linter's terms.
struct TypeDumpName {
    QByteArray name;
    bool pointer = false;
    bool list = false;
};

TypeDumpName typeDumpName(QByteArray name) {
    TypeDumpName result;
    const QByteArray listPrefix = "QQmlListProperty<";
    if (name.startsWith(listPrefix) && name.endsWith('>')) {
        name = name.mid(listPrefix.size(), name.size() - listPrefix.size() - 1);
        result.list = true;
        result.pointer = true;
    }
    if (name.endsWith('*')) {
        name.chop(1);
        result.pointer = true;
    }
    if (name == "QVariantMap" || name == "QVariantList") name = "QVariant";
    // An enumeration of a class is named by its own name within the class.
    const QMetaType type = QMetaType::fromName(name);
    if (type.isValid() && (type.flags() & QMetaType::IsEnumeration)) {
        const int scope = name.lastIndexOf("::");
        if (scope >= 0) name = name.mid(scope + 2);
    }
    result.name = name;
    return result;
}

const QMetaObject* typeDumpObjectOf(const QByteArray& typeName) {
    const TypeDumpName parsed = typeDumpName(typeName);
    if (!parsed.pointer) return QMetaType::fromName(parsed.name).metaObject();
    return QMetaType::fromName(parsed.name + '*').metaObject();
}

class TypeDumpWriter {
public:
    explicit TypeDumpWriter(QTextStream& out) : out_(out) {}

    void line(int depth, const QString& text) { out_ << QString(depth * 4, QLatin1Char(' ')) << text << '\n'; }

    static QString quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

    void typed(int depth, const TypeDumpName& type) {
        line(depth, QStringLiteral("type: %1").arg(quoted(QString::fromLatin1(type.name))));
        if (type.pointer) line(depth, QStringLiteral("isPointer: true"));
        if (type.list) line(depth, QStringLiteral("isList: true"));
    }

    void method(int depth, const QMetaMethod& method, const QString& kind) {
        line(depth, kind + QStringLiteral(" {"));
        line(depth + 1, QStringLiteral("name: %1").arg(quoted(QString::fromLatin1(method.name()))));
        const QByteArray returned = method.typeName();
        if (kind == QLatin1String("Method") && returned != "void" && !returned.isEmpty()) {
            typed(depth + 1, typeDumpName(returned));
        }
        const QList<QByteArray> names = method.parameterNames();
        const QList<QByteArray> types = method.parameterTypes();
        for (qsizetype i = 0; i < types.size(); ++i) {
            line(depth + 1, QStringLiteral("Parameter {"));
            if (i < names.size() && !names[i].isEmpty()) {
                line(depth + 2, QStringLiteral("name: %1").arg(quoted(QString::fromLatin1(names[i]))));
            }
            typed(depth + 2, typeDumpName(types[i]));
            line(depth + 1, QStringLiteral("}"));
        }
        line(depth, QStringLiteral("}"));
    }

    // A text table: its keys, read from the registered instance.
    void textTable(const QString& name, const QQmlPropertyMap& table, const TypeDumpExport& exported) {
        line(1, QStringLiteral("Component {"));
        line(2, QStringLiteral("name: %1").arg(quoted(name)));
        line(2, QStringLiteral("accessSemantics: \"reference\""));
        line(2, QStringLiteral("prototype: \"QObject\""));
        line(2, QStringLiteral("exports: [%1]").arg(quoted(exportName(exported))));
        line(2, QStringLiteral("exportMetaObjectRevisions: [%1]").arg(exported.version.toEncodedVersion<quint16>()));
        line(2, QStringLiteral("isSingleton: true"));
        line(2, QStringLiteral("isCreatable: false"));
        QStringList keys = table.keys();
        keys.sort();
        for (const QString& key : keys) {
            line(2, QStringLiteral("Property {"));
            line(3, QStringLiteral("name: %1").arg(quoted(key)));
            typed(3, typeDumpName(table.value(key).metaType().name()));
            line(3, QStringLiteral("isReadonly: true"));
            line(2, QStringLiteral("}"));
        }
        line(1, QStringLiteral("}"));
    }

    static QString exportName(const TypeDumpExport& exported) {
        return QStringLiteral("%1/%2 %3.%4")
            .arg(exported.module, exported.name)
            .arg(exported.version.majorVersion())
            .arg(exported.version.minorVersion());
    }

    void component(const QMetaObject* meta, const std::vector<TypeDumpExport>& exports) {
        line(1, QStringLiteral("Component {"));
        line(2, QStringLiteral("name: %1").arg(quoted(QString::fromLatin1(meta->className()))));
        const bool object = meta->inherits(&QObject::staticMetaObject);
        line(2, QStringLiteral("accessSemantics: %1").arg(quoted(object ? "reference" : "value")));
        if (meta->superClass()) {
            line(2, QStringLiteral("prototype: %1").arg(quoted(QString::fromLatin1(meta->superClass()->className()))));
        }
        if (!exports.empty()) {
            QStringList names;
            QStringList revisions;
            bool singleton = false;
            bool creatable = true;
            for (const TypeDumpExport& exported : exports) {
                names << quoted(exportName(exported));
                revisions << QString::number(exported.version.toEncodedVersion<quint16>());
                singleton = singleton || exported.singleton;
                creatable = creatable && exported.creatable;
            }
            line(2, QStringLiteral("exports: [%1]").arg(names.join(QStringLiteral(", "))));
            line(2, QStringLiteral("exportMetaObjectRevisions: [%1]").arg(revisions.join(QStringLiteral(", "))));
            if (singleton) line(2, QStringLiteral("isSingleton: true"));
            if (!creatable || singleton) line(2, QStringLiteral("isCreatable: false"));
        }
        for (int i = meta->enumeratorOffset(); i < meta->enumeratorCount(); ++i) {
            const QMetaEnum enumeration = meta->enumerator(i);
            line(2, QStringLiteral("Enum {"));
            line(3, QStringLiteral("name: %1").arg(quoted(QString::fromLatin1(enumeration.enumName()))));
            if (enumeration.isScoped()) line(3, QStringLiteral("isScoped: true"));
            if (enumeration.isFlag()) line(3, QStringLiteral("isFlag: true"));
            QStringList keys;
            for (int k = 0; k < enumeration.keyCount(); ++k) keys << quoted(QString::fromLatin1(enumeration.key(k)));
            line(3, QStringLiteral("values: [%1]").arg(keys.join(QStringLiteral(", "))));
            line(2, QStringLiteral("}"));
        }
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
            const QMetaProperty property = meta->property(i);
            line(2, QStringLiteral("Property {"));
            line(3, QStringLiteral("name: %1").arg(quoted(QString::fromLatin1(property.name()))));
            typed(3, typeDumpName(property.typeName()));
            if (!property.isWritable()) line(3, QStringLiteral("isReadonly: true"));
            if (property.hasNotifySignal()) {
                line(3, QStringLiteral("notify: %1").arg(quoted(QString::fromLatin1(property.notifySignal().name()))));
            }
            line(3, QStringLiteral("index: %1").arg(i - meta->propertyOffset()));
            line(2, QStringLiteral("}"));
        }
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            const QMetaMethod candidate = meta->method(i);
            if (candidate.methodType() == QMetaMethod::Signal) {
                method(2, candidate, QStringLiteral("Signal"));
            } else if (candidate.access() == QMetaMethod::Public) {
                method(2, candidate, QStringLiteral("Method"));
            }
        }
        line(1, QStringLiteral("}"));
    }

private:
    QTextStream& out_;
};

// Every type of ours a described type reaches, so that none is unknown to
// the linter.
void typeDumpReach(const QMetaObject* meta, std::set<const QMetaObject*>& seen) {
    if (!meta || !isOurClass(meta->className()) || !seen.insert(meta).second) return;
    typeDumpReach(meta->superClass(), seen);
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        typeDumpReach(typeDumpObjectOf(meta->property(i).typeName()), seen);
    }
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        typeDumpReach(typeDumpObjectOf(method.typeName()), seen);
        for (const QByteArray& parameter : method.parameterTypes()) typeDumpReach(typeDumpObjectOf(parameter), seen);
    }
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));

    // Some areas register their types only over the services they need:
    // compose the program first, as its start does, inside a folder that goes
    // with the dump.
    QTemporaryDir home;
    if (!home.isValid()) {
        std::fprintf(stderr, "cannot make a temporary folder\n");
        return 1;
    }
    for (const char* variable : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
        qputenv(variable, QDir(home.path()).filePath(QString::fromLatin1(variable)).toUtf8());
    }
    // A window that is never shown.
    auto window = std::make_shared<kavru::FakeWindowManager>();
    window->visible = false;
    window->focused = false;
    window->lifecycle = kavru::LifecycleState::hidden;
    kavru::CompositionInputs inputs = kavru::programInputs(window);
    inputs.platform.keychain = std::make_unique<kavru::FileKeychainStore>(home.filePath(QStringLiteral("keychain")));
    inputs.apiBaseUrl = QStringLiteral("http://127.0.0.1:9");
    kavru::composeServices(kavru::serviceRegistry(), std::move(inputs));

    QQmlEngine engine;
    kavru::configureQmlEngine(engine);

    // module -> class -> its exports in that module
    std::map<QString, std::map<const QMetaObject*, std::vector<TypeDumpExport>>> modules;
    std::set<const QMetaObject*> reached;
    // module -> the text tables it exports
    std::map<QString, std::vector<std::pair<TypeDumpExport, const QQmlPropertyMap*>>> tables;
    for (const QQmlType& type : QQmlMetaType::qmlAllTypes()) {
        const QString module = type.module();
        if (!module.startsWith(kModulePrefix) || type.isComposite() || !type.metaObject()) continue;
        const QMetaObject* meta = type.baseMetaObject() ? type.baseMetaObject() : type.metaObject();
        if (type.isSingleton() && meta->inherits(&QQmlPropertyMap::staticMetaObject)) {
            auto* table = qobject_cast<QQmlPropertyMap*>(engine.singletonInstance<QObject*>(type.index()));
            if (!table) {
                std::fprintf(stderr, "no instance of %s/%s\n", qPrintable(module), qPrintable(type.elementName()));
                return 1;
            }
            tables[module].push_back({{module, type.elementName(), type.version(), true, false}, table});
            modules[module];
            continue;
        }
        modules[module][meta].push_back(
            {module, type.elementName(), type.version(), type.isSingleton(), type.isCreatable()});
        typeDumpReach(meta, reached);
        reached.insert(meta);
    }
    if (modules.empty()) {
        std::fprintf(stderr, "no Kavru.* types are registered\n");
        return 1;
    }

    // By class name, so that the files read the same from run to run.
    std::vector<const QMetaObject*> sorted(reached.begin(), reached.end());
    std::sort(sorted.begin(), sorted.end(), [](const QMetaObject* a, const QMetaObject* b) {
        return std::strcmp(a->className(), b->className()) < 0;
    });
    for (const auto& [module, exported] : modules) {
        const QString folder = QString(module).replace(QLatin1Char('.'), QLatin1Char('/'));
        if (!out.mkpath(folder)) {
            std::fprintf(stderr, "cannot make %s\n", qPrintable(out.filePath(folder)));
            return 1;
        }
        QFile file(out.filePath(folder + QStringLiteral("/kavru.qmltypes")));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
            return 1;
        }
        QTextStream stream(&file);
        stream << "import QtQuick.tooling 1.2\n\n"
               << "// Written by kavru_qml_types_dump from the registered types.\n\n"
               << "Module {\n";
        TypeDumpWriter writer(stream);
        for (const auto& [exportedTable, table] : tables[module]) {
            writer.textTable(module + QLatin1Char('.') + exportedTable.name, *table, exportedTable);
        }
        for (const QMetaObject* meta : sorted) {
            const auto found = exported.find(meta);
            writer.component(meta, found == exported.end() ? std::vector<TypeDumpExport>{} : found->second);
        }
        stream << "}\n";
    }
    return 0;
}
