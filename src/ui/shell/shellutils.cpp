/*
 * Serves QML with helpers that keep no state of their own, icons being the largest part. A symbol
 * is looked up in one fixed table, which gives iconName a theme name and iconSource the address of
 * a bundled SVG; the QML engine passes that address to the image provider registered in create(),
 * which reads and scales the file. The other helpers check text, fill the clipboard, hand bubble
 * geometry to miniplayer, and walk a page's item tree to widen bottom margins.
 */
#include "shellutils.h"

#include <QQuickItem>

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QQmlEngine>
#include <QQuickImageProvider>

#include "miniplayerlogic.h"

#include <QHash>

namespace {

// Used both to register the provider and to build icon addresses; the two must agree or none of
// our icons load.
const QString kIconProvider = QStringLiteral("symbolicon");

// "image://symbolicon/<file>.svg": one of our SVGs, read by the SVG plugin alone and drawn at
// the requested size the way Qt Quick draws an SVG file (fitted, aspect kept; implicit size the
// SVG's own).
class SymbolIconProvider : public QQuickImageProvider {
public:
    SymbolIconProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

    // Works from its arguments and locals alone, so calls that Qt Quick makes from different
    // threads share nothing here. An unknown file, or one whose size can't be read, gives a null
    // image, which Qt Quick treats as a failed load.
    QImage requestImage(const QString &id, QSize *size, const QSize &requested) override
    {
        QFile file(QStringLiteral(":/qt/qml/Tavrin/Shell/icons/") + id);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QImageReader reader(&file, "svg");
        // Otherwise the plugins listed before the SVG one are loaded to be asked first.
        reader.setAutoDetectImageFormat(false);
        const QSize natural = reader.size();
        if (size)
            *size = natural;
        if (natural.isEmpty())
            return {};
        // Zero means no side was asked for, and the image is then read at its natural size. With
        // both sides given the smaller ratio wins: a 24x24 icon requested at 48x32 has 2 by width
        // and 1.33 by height, so it is drawn at 32x32.
        double ratio = 0;
        if (requested.width() > 0)
            ratio = double(requested.width()) / natural.width();
        if (requested.height() > 0) {
            const double byHeight = double(requested.height()) / natural.height();
            if (ratio == 0 || byHeight < ratio)
                ratio = byHeight;
        }
        if (ratio > 0)
            reader.setScaledSize(QSize(qRound(natural.width() * ratio), qRound(natural.height() * ratio)));
        return reader.read();
    }
};

struct IconEntry {
    const char *themeName;
    const char *file;
};

// Built on the first call and shared by iconName and iconSource. Values may repeat: "repeat" and
// "repeat.1" have separate theme names but one SVG, while "heart" and "heart.fill" share a theme
// name and differ in SVG.
const QHash<QString, IconEntry> &icons()
{
    static const QHash<QString, IconEntry> map{
        {QStringLiteral("play.fill"), {"media-playback-start", "play"}},
        {QStringLiteral("pause.fill"), {"media-playback-pause", "pause"}},
        {QStringLiteral("forward.end.fill"), {"media-skip-forward", "forward-end"}},
        {QStringLiteral("backward.end.fill"), {"media-skip-backward", "backward-end"}},
        {QStringLiteral("music.note"), {"audio-x-generic", "music-note"}},
        {QStringLiteral("music.note.house"), {"go-home", "home"}},
        {QStringLiteral("magnifyingglass"), {"edit-find", "search"}},
        {QStringLiteral("heart.fill"), {"emblem-favorite", "heart"}},
        {QStringLiteral("arrow.down.circle"), {"folder-download", "download"}},
        {QStringLiteral("gearshape"), {"preferences-system", "settings"}},
        {QStringLiteral("tag"), {"tag", "tag"}},
        {QStringLiteral("xmark"), {"window-close", "close"}},
        {QStringLiteral("chevron.down"), {"go-down", "chevron-down"}},
        {QStringLiteral("ellipsis"), {"view-more", "more"}},
        {QStringLiteral("list.bullet"), {"view-list-symbolic", "list"}},
        {QStringLiteral("repeat"), {"media-playlist-repeat", "repeat"}},
        {QStringLiteral("repeat.1"), {"media-playlist-repeat-song", "repeat"}},
        {QStringLiteral("shuffle"), {"media-playlist-shuffle", "shuffle"}},
        {QStringLiteral("arrow.right"), {"go-next", "arrow-right"}},
        {QStringLiteral("trash"), {"edit-delete", "trash"}},
        {QStringLiteral("plus"), {"list-add", "plus"}},
        {QStringLiteral("square.and.arrow.up"), {"document-share", "share"}},
        {QStringLiteral("moon"), {"weather-clear-night", "moon"}},
        {QStringLiteral("star.fill"), {"starred", "star"}},
        {QStringLiteral("backward.fill"), {"media-skip-backward", "backward-end"}},
        {QStringLiteral("forward.fill"), {"media-skip-forward", "forward-end"}},
        {QStringLiteral("play.circle.fill"), {"media-playback-start", "play"}},
        {QStringLiteral("pause.circle.fill"), {"media-playback-pause", "pause"}},
        {QStringLiteral("moon.zzz"), {"weather-clear-night", "moon"}},
        {QStringLiteral("moon.fill"), {"weather-clear-night", "moon"}},
        {QStringLiteral("waveform"), {"audio-volume-high", "waveform"}},
        {QStringLiteral("speaker.wave.3.fill"), {"audio-volume-high", "waveform"}},
        {QStringLiteral("checkmark"), {"object-select", "checkmark"}},
        {QStringLiteral("chevron.up.chevron.down"), {"pan-down", "chevron-updown"}},
        {QStringLiteral("square.dashed"), {"select-rectangular", "square-dashed"}},
        {QStringLiteral("pencil"), {"document-edit", "pencil"}},
        {QStringLiteral("link"), {"insert-link", "link"}},
        {QStringLiteral("doc.text"), {"text-x-generic", "doc-text"}},
        {QStringLiteral("chevron.left"), {"go-previous", "chevron-left"}},
        {QStringLiteral("chevron.right"), {"go-next", "chevron-right"}},
        {QStringLiteral("paintpalette"), {"preferences-desktop-theme", "palette"}},
        {QStringLiteral("network"), {"network-workgroup", "network"}},
        {QStringLiteral("waveform.path.ecg"), {"utilities-system-monitor", "waveform-ecg"}},
        {QStringLiteral("chart.bar.xaxis"), {"office-chart-bar", "chart-bar"}},
        {QStringLiteral("car.fill"), {"car", "car"}},
        {QStringLiteral("internaldrive"), {"drive-harddisk", "drive"}},
        {QStringLiteral("paperplane.fill"), {"mail-send", "paperplane"}},
        {QStringLiteral("arrow.up.right.square"), {"external-link", "arrow-up-right-square"}},
        {QStringLiteral("qrcode"), {"view-barcode-qr", "qrcode"}},
        {QStringLiteral("info.circle"), {"dialog-information", "info-circle"}},
        {QStringLiteral("heart"), {"emblem-favorite", "heart-outline"}},
        {QStringLiteral("xmark.circle.fill"), {"edit-clear", "xmark-circle"}},
        {QStringLiteral("music.note.list"), {"view-media-playlist", "music-note-list"}},
        {QStringLiteral("checkmark.circle.fill"), {"object-select", "checkmark-circle"}},
        {QStringLiteral("circle"), {"checkbox", "circle"}},
        {QStringLiteral("arrow.up.arrow.down"), {"view-sort", "sort"}},
        {QStringLiteral("speaker.wave.2.fill"), {"audio-volume-high", "speaker"}},
        {QStringLiteral("folder"), {"folder", "folder"}},
        {QStringLiteral("trash.fill"), {"edit-delete", "trash"}},
        {QStringLiteral("square.and.arrow.down"), {"document-import", "import"}},
        {QStringLiteral("line.3.horizontal"), {"open-menu", "line-3-horizontal"}},
        {QStringLiteral("minus.circle"), {"list-remove", "minus-circle"}},
        {QStringLiteral("chart.line.uptrend.xyaxis"), {"tavrin-chart-line-uptrend", "chart-line-uptrend"}},
        {QStringLiteral("clock.fill"), {"tavrin-clock-fill", "clock-fill"}},
        {QStringLiteral("arrow.down.circle.fill"), {"tavrin-arrow-down-circle-fill", "arrow-down-circle-fill"}},
        {QStringLiteral("text.quote"), {"tavrin-text-quote", "text-quote"}},
        {QStringLiteral("arrow.right.circle.fill"), {"tavrin-arrow-right-circle-fill", "arrow-right-circle-fill"}},
        {QStringLiteral("clock.arrow.circlepath"), {"document-open-recent", "clock-arrow"}},
        {QStringLiteral("headphones"), {"audio-headphones", "headphones"}},
        {QStringLiteral("chart.bar.fill"), {"office-chart-bar", "chart-bar"}},
        {QStringLiteral("chart.bar"), {"office-chart-bar", "chart-bar"}},
        {QStringLiteral("clock"), {"appointment-soon", "clock"}},
        {QStringLiteral("play.circle"), {"tavrin-play-circle-outline", "play-circle-outline"}},
    };
    return map;
}

} // namespace

ShellUtils *ShellUtils::create(QQmlEngine *engine, QJSEngine *)
{
    // The engine owns the provider once it is added; the check keeps one already registered under
    // this name from being replaced.
    if (engine && !engine->imageProvider(kIconProvider))
        engine->addImageProvider(kIconProvider, new SymbolIconProvider);
    return new ShellUtils(nullptr);
}

int ShellUtils::tabBarHeight()
{
    return int(miniplayer::BubbleGeometry::kTabBarHeight);
}

// An unknown symbol gives an empty name, whereas iconSource falls back to the music note.
QString ShellUtils::iconName(const QString &symbol)
{
    auto it = icons().constFind(symbol);
    return it == icons().constEnd() ? QString() : QString::fromLatin1(it->themeName);
}

QUrl ShellUtils::iconSource(const QString &symbol)
{
    auto it = icons().constFind(symbol);
    const char *file = it == icons().constEnd() ? "music-note" : it->file;
    return QUrl(QStringLiteral("image://%1/%2.svg").arg(kIconProvider, QLatin1StringView(file)));
}

// Empty text counts as blank. The space category covers the plain, no-break and full-width spaces;
// tabs and line breaks belong to other categories, so they are listed by code. A zero-width space
// is in neither group, so text holding one is not blank.
bool ShellUtils::isBlank(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool space = c.category() == QChar::Separator_Space || u == 0x09 || (u >= 0x0A && u <= 0x0D)
                           || u == 0x85 || u == 0x2028 || u == 0x2029;
        if (!space)
            return false;
    }
    return true;
}

// Strict mode rejects malformed text instead of repairing it, so surrounding white space is
// trimmed first. A host is required as well: "https:" alone gives an empty URL, and so does a mail
// address.
QUrl ShellUtils::webUrl(const QString &text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        return {};
    return url;
}

void ShellUtils::copyText(const QString &text)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

namespace {

// Visits the item tree from the top down and goes on below a match, so lists nested in a flickable
// are considered too. Items created later need another call.
void keepRoomBelowIn(QQuickItem *item, double pageBottom, double room)
{
    if (!item)
        return;
    // Types are matched by class name, and a list view also counts as a flickable, so horizontal
    // lists have to be excluded separately. Bottoms are compared in scene units with 2 to spare:
    // on a page ending at 800, a list ending at 798.5 qualifies and one ending at 780 does not.
    // The margin is only raised, so a larger one already set stays.
    if (item->inherits("QQuickFlickable")
        && !(item->inherits("QQuickListView") && item->property("orientation").toInt() == Qt::Horizontal)
        && item->property("flickableDirection").toInt() != 1   // HorizontalFlick
        && item->mapToScene(QPointF(0, item->height())).y() >= pageBottom - 2
        && item->property("bottomMargin").toDouble() < room) {
        item->setProperty("bottomMargin", room);
    }
    const auto children = item->childItems();
    for (QQuickItem *child : children)
        keepRoomBelowIn(child, pageBottom, room);
}

} // namespace

void ShellUtils::keepRoomBelow(QQuickItem *page, double room)
{
    // A page not yet laid out has no height: its bottom would coincide with its top, and lists
    // lying lower down would wrongly qualify.
    if (!page || page->height() <= 0)
        return;
    // The bottom edge is taken once in scene coordinates, so items at any depth can be compared
    // with it.
    keepRoomBelowIn(page, page->mapToScene(QPointF(0, page->height())).y(), room);
}

// The geometry is rebuilt from the arguments on each call, so bubbleAnchor and bubbleSnap describe
// the same layout only when given the same size and insets.
QPointF ShellUtils::bubbleAnchor(double width, double height, double topInset, double bottomInset)
{
    return miniplayer::BubbleGeometry{QSizeF(width, height), topInset, bottomInset}.anchor();
}

QPointF ShellUtils::bubbleSnap(double width, double height, double topInset, double bottomInset, double x, double y)
{
    return miniplayer::BubbleGeometry{QSizeF(width, height), topInset, bottomInset}.snap(QPointF(x, y));
}
