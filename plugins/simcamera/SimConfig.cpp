#include "SimConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace simcam {

namespace {

const int kMaxSide = 8192;

CameraConfig defaultCamera(const QString& serial)
{
    CameraConfig c;
    c.serial = serial;
    c.width = 800;
    c.height = 600;
    c.color = true;
    c.fps = 10.0;
    return c;
}

} // namespace

PluginConfig defaultConfig()
{
    PluginConfig config;
    config.cameras = {defaultCamera(QStringLiteral("SIMCAM0001")), defaultCamera(QStringLiteral("SIMCAM0002"))};
    return config;
}

QJsonObject builtinDefaults()
{
    return QJsonObject{
        {QStringLiteral("exposeTime"), 30},
        {QStringLiteral("adjustPlus"), 32},
        {QStringLiteral("sharp"), 0},
        {QStringLiteral("contrast"), 50},
        {QStringLiteral("gamma"), 70},
        {QStringLiteral("speed"), 12},
        {QStringLiteral("sysUsage"), 0},
        {QStringLiteral("isHMirror"), 0},
        {QStringLiteral("isVMirror"), 0},
        {QStringLiteral("isWDR"), 0},
    };
}

PluginConfig loadConfig(const QString& path)
{
    QFile file(path);
    if (!file.exists())
        return defaultConfig();

    PluginConfig config;
    config.fromFile = true;
    if (!file.open(QIODevice::ReadOnly)) {
        config.error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return config;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        config.error = QStringLiteral("%1 is not a JSON object: %2 at offset %3")
                           .arg(path, parseError.errorString())
                           .arg(parseError.offset);
        return config;
    }
    const QJsonObject root = doc.object();
    const QDir base = QFileInfo(path).absoluteDir();

    if (root.contains(QStringLiteral("pluginName"))) {
        config.pluginName = root.value(QStringLiteral("pluginName")).toString();
        if (config.pluginName.isEmpty()) {
            config.error = QStringLiteral("%1: \"pluginName\" must be a non-empty text").arg(path);
            return config;
        }
    }
    config.simulated = root.value(QStringLiteral("simulated")).toBool(true);

    const QJsonValue list = root.value(QStringLiteral("cameras"));
    if (list.isUndefined()) {
        config.cameras = defaultConfig().cameras;
        return config;
    }
    if (!list.isArray()) {
        config.error = QStringLiteral("%1: \"cameras\" must be an array").arg(path);
        return config;
    }
    const QJsonArray array = list.toArray();
    for (int i = 0; i < array.size(); ++i) {
        const QJsonObject o = array.at(i).toObject();
        const QString where = QStringLiteral("%1: camera %2").arg(path).arg(i);
        CameraConfig c;
        c.serial = o.value(QStringLiteral("serial")).toString();
        if (c.serial.isEmpty()) {
            config.error = where + QStringLiteral(" has no \"serial\"");
            return config;
        }
        c.width = o.value(QStringLiteral("width")).toInt(0);
        c.height = o.value(QStringLiteral("height")).toInt(0);
        if (c.width < 0 || c.height < 0 || c.width > kMaxSide || c.height > kMaxSide
            || (c.width == 0) != (c.height == 0)) {
            config.error = where + QStringLiteral(": \"width\" and \"height\" must both be 1..%1").arg(kMaxSide);
            return config;
        }
        c.color = o.value(QStringLiteral("color")).toBool(true);
        const QString images = o.value(QStringLiteral("images")).toString();
        if (!images.isEmpty())
            c.images = QDir::cleanPath(base.absoluteFilePath(images));
        c.fps = o.value(QStringLiteral("fps")).toDouble(10.0);
        if (c.fps < 0 || c.fps > 1000) {
            config.error = where + QStringLiteral(": \"fps\" must be 0..1000");
            return config;
        }
        c.opens = o.value(QStringLiteral("open")).toBool(true);
        c.kind = o.value(QStringLiteral("kind")).toInt(0);
        c.defaults = o.value(QStringLiteral("defaults")).toObject();
        config.cameras.append(c);
    }
    return config;
}

Control readControl(const QString& path)
{
    Control control;
    QFile file(path);
    if (!file.exists())
        return control;
    if (!file.open(QIODevice::ReadOnly)) {
        control.valid = false;
        return control;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    if (!doc.isObject()) {
        control.valid = false;
        return control;
    }
    const QJsonObject root = doc.object();
    for (const QJsonValue& v : root.value(QStringLiteral("lost")).toArray())
        control.lost.insert(v.toString());
    const QJsonObject triggers = root.value(QStringLiteral("triggers")).toObject();
    for (auto it = triggers.begin(); it != triggers.end(); ++it)
        control.triggers.insert(it.key(), qint64(it.value().toDouble()));
    const QDir base = QFileInfo(path).absoluteDir();
    const QJsonObject images = root.value(QStringLiteral("images")).toObject();
    for (auto it = images.begin(); it != images.end(); ++it)
        if (!it.value().toString().isEmpty())
            control.images.insert(it.key(), QDir::cleanPath(base.absoluteFilePath(it.value().toString())));
    return control;
}

} // namespace simcam
