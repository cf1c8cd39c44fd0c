/*
 * Checks how names turn into icons, how icons turn into images and how those images are drawn.
 * Names go through ShellIcon::fromRawValue() or ShellIcon::named(); an icon then supplies one name
 * for the chrome icon set and another for the system symbols, and a ShellIconSet turns such a name
 * into an optional ShellTemplateImage. makeChromeIconImage() joins these steps and falls back from
 * the first set to the second. Drawn results are judged by coverage(), which counts painted pixels
 * and those in the wrong colour, so the tests need no reference pictures.
 */
#include "Shell/ShellIcon.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrova;

namespace {

std::string text(const QString& value)
{
    return value.toStdString();
}

// How many pixels of the image are not fully transparent, and whether all of them have `color`'s hue.
struct Coverage {
    int painted = 0;
    int offColor = 0;
};

// Counts every pixel with some alpha as painted, but tests the colour only from alpha 96 upwards,
// so offColor can be zero for an image that has nothing but faint pixels. Callers that need proof
// of a real drawing check `painted` too.
Coverage coverage(const QImage& image, QColor color)
{
    Coverage result;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() == 0) {
                continue;
            }
            ++result.painted;
            // Faint edge pixels lose precision when their colour is stored premultiplied.
            if (pixel.alpha() < 96) {
                continue;
            }
            if (std::abs(pixel.red() - color.red()) > 2 || std::abs(pixel.green() - color.green()) > 2 ||
                std::abs(pixel.blue() - color.blue()) > 2) {
                ++result.offColor;
            }
        }
    }
    return result;
}

} // namespace

TEST(ShellIconTest, LookupByRawValueIsStrictAndByNameIsLenient)
{
    struct Row {
        const char* name;
        std::optional<ShellIcon> byRawValue;
        std::optional<ShellIcon> byName;
    };
    // Raw values are accepted by both lookups, while aliases such as "gear" and "gearshape" work
    // only by name. Lenient does not mean fuzzy: a capital letter, a trailing space or an empty
    // string finds nothing in either lookup.
    const Row rows[] = {
        {"search", std::nullopt, ShellIcon::search},
        {"magnifyingglass", ShellIcon::search, ShellIcon::search},
        {"gear", std::nullopt, ShellIcon::settings},
        {"Gear", std::nullopt, std::nullopt},
        {"gearshape", std::nullopt, ShellIcon::settings},
        {"settings", ShellIcon::settings, ShellIcon::settings},
        {"chevron.left", std::nullopt, ShellIcon::back},
        {"chevron-left", ShellIcon::back, ShellIcon::back},
        {"rectangle.3.group", std::nullopt, ShellIcon::layout},
        {"layout-panel-left", ShellIcon::layout, ShellIcon::layout},
        {"dock.rectangle", std::nullopt, ShellIcon::panelBottom},
        {"sidebar.right", std::nullopt, ShellIcon::panelRight},
        {"rectangle.split.1x2", std::nullopt, ShellIcon::splitDown},
        {"columns-2", ShellIcon::splitRight, ShellIcon::splitRight},
        {"Folder", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"chevron-left ", std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString name = QString::fromLatin1(row.name);
        EXPECT_EQ(ShellIcon::fromRawValue(name), row.byRawValue);
        EXPECT_EQ(ShellIcon::named(name), row.byName);
    }

    // Every raw value, icon-set name and symbol name leads back to its icon; only `search` has an
    // icon-set name that differs from its raw value.
    QSet<QString> rawValues;
    for (ShellIcon icon : ShellIcon::allCases()) {
        SCOPED_TRACE(text(icon.rawValue()));
        EXPECT_EQ(ShellIcon::fromRawValue(icon.rawValue()), icon);
        EXPECT_EQ(ShellIcon::named(icon.iconSetName()), icon);
        EXPECT_EQ(ShellIcon::named(icon.systemSymbolName()), icon);
        // Compares two booleans, so it fails both when another icon's names drift apart and when
        // the two names of `search` become equal.
        EXPECT_EQ(icon.rawValue() == icon.iconSetName(), icon != ShellIcon::search);
        rawValues.insert(icon.rawValue());
    }
    // The set drops duplicates, so 11 means eleven distinct raw values. Adding an icon means
    // raising this number and the file count expected of the chrome set further down.
    EXPECT_EQ(rawValues.size(), 11);
    // An icon hashes like its raw value string, not like its icon-set name.
    EXPECT_EQ(qHash(ShellIcon(ShellIcon::search)), qHash(QStringLiteral("magnifyingglass")));
}

TEST(ShellIconTest, EveryNameTheViewsAskForHasADrawableImage)
{
    const QColor tint(200, 30, 40);
    // The ASSERT inside returns from the lambda only, so a missing image ends the checks for that
    // one name and the loops below carry on with the next.
    const auto expectDrawable = [&](const ShellIconSet& set, const QString& name) {
        SCOPED_TRACE(text(name));
        const std::optional<ShellTemplateImage> image = set.image(name);
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->name(), name);
        EXPECT_EQ(image->isSystemSymbol(), set.kind() == ShellIconSet::Kind::systemSymbols);
        // Drawn in the requested colour only, whatever colours the file uses.
        const Coverage drawn = coverage(image->render(QSize(26, 26), tint), tint);
        // The image has 26 * 26 = 676 pixels. More than 20 painted ones rules out a blank result
        // and still lets thin line drawings pass.
        EXPECT_GT(drawn.painted, 20);
        EXPECT_EQ(drawn.offColor, 0);
    };
    // Each set is asked with its own kind of name; the two are not interchangeable.
    for (ShellIcon icon : ShellIcon::allCases()) {
        expectDrawable(ShellIconSet::chromeIcons(), icon.iconSetName());
        expectDrawable(ShellIconSet::systemSymbols(), icon.systemSymbolName());
    }
    // The symbols of the other toolbar and tab-strip controls.
    for (const char* symbol : {"square.grid.2x2", "arrow.down.circle.fill", "exclamationmark.triangle.fill", "plus",
                               "terminal", "terminal.fill", "xmark", "xmark.circle.fill"}) {
        expectDrawable(ShellIconSet::systemSymbols(), QString::fromLatin1(symbol));
    }
    // Every icon was found above under its own icon-set name, so an equal count also shows that
    // the set holds no entry that no icon asks for.
    EXPECT_EQ(ShellIconSet::chromeIcons().files().size(), 11);
}

TEST(ShellIconTest, UnknownNamesAndUnreadableFilesGiveNoImage)
{
    // The chrome set takes exact icon-set names only. Raw values, aliases, other capitalisation,
    // symbol names and relative paths are not translated here; that is the work of
    // ShellIcon::named().
    for (const char* name : {"magnifyingglass", "gear", "Search", "", "chevron.left", "../chrome/x.svg"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(ShellIconSet::chromeIcons().image(QString::fromLatin1(name)).has_value());
    }
    EXPECT_FALSE(ShellIconSet::systemSymbols().image(QStringLiteral("chevron-left")).has_value());

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString notSvg = folder.filePath(QStringLiteral("not svg.svg"));
    QFile file(notSvg);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file exists and can be opened, so this entry fails on its content, whereas "missing"
    // below fails because there is no file.
    file.write("\x89PNG\r\n\x1a\n not an svg at all");
    // Closing flushes the buffered bytes to disk before the set reads the file through its path.
    file.close();
    const ShellIconSet set(ShellIconSet::Kind::chromeIcons,
                           {{QStringLiteral("broken"), notSvg},
                            {QStringLiteral("missing"), folder.filePath(QStringLiteral("missing.svg"))},
                            {QStringLiteral("folder"), QStringLiteral(":/kestrova/icons/chrome/folder.svg")}});
    EXPECT_FALSE(set.image(QStringLiteral("broken")).has_value());
    // Asked twice on purpose: a failed load must give the same answer the next time.
    EXPECT_FALSE(set.image(QStringLiteral("broken")).has_value());
    EXPECT_FALSE(set.image(QStringLiteral("missing")).has_value());
    // Bad entries do not spoil the others in the same set.
    EXPECT_TRUE(set.image(QStringLiteral("folder")).has_value());
}

TEST(ShellIconTest, ChromeImageComesFromTheIconSetElseFromTheSymbol)
{
    const std::optional<ShellTemplateImage> fromSet = makeChromeIconImage(ShellIcon::layout, QStringLiteral("Layout"));
    ASSERT_TRUE(fromSet.has_value());
    EXPECT_EQ(fromSet->name(), QStringLiteral("layout-panel-left"));
    EXPECT_FALSE(fromSet->isSystemSymbol());
    EXPECT_EQ(fromSet->size(), QSizeF(13, 13));
    // The help text was passed in, yet an image from the icon set does not carry it; the fallback
    // below does.
    EXPECT_TRUE(fromSet->accessibilityDescription().isEmpty());

    // An icon set lacking the icon: the symbol stands in, with the help text as its description.
    QHash<QString, QString> files = ShellIconSet::chromeIcons().files();
    files.remove(QStringLiteral("layout-panel-left"));
    const ShellIconSet lacking(ShellIconSet::Kind::chromeIcons, files);
    const std::optional<ShellTemplateImage> symbol =
        makeChromeIconImage(ShellIcon::layout, QStringLiteral("Layout"), lacking);
    ASSERT_TRUE(symbol.has_value());
    EXPECT_EQ(symbol->name(), QStringLiteral("rectangle.3.group"));
    EXPECT_TRUE(symbol->isSystemSymbol());
    EXPECT_EQ(symbol->size(), QSizeF(13, 13));
    EXPECT_EQ(symbol->accessibilityDescription(), QStringLiteral("Layout"));

    // Neither source has it: no image at all.
    const ShellIconSet empty(ShellIconSet::Kind::systemSymbols, {});
    // Both sources are passed explicitly, because the default symbol set would still supply the
    // icon.
    EXPECT_FALSE(makeChromeIconImage(ShellIcon::layout, QStringLiteral("Layout"), lacking, empty).has_value());
}

TEST(ShellIconTest, PaintedImagesFollowTheColourSizeAndDrawingAskedFor)
{
    // Painting keeps what it rendered; each request must still get its own colour, size and shape,
    // however often and in whatever order they come, from copies of an image and from other images.
    const std::optional<ShellTemplateImage> folder = ShellIconSet::chromeIcons().image(QStringLiteral("folder"));
    const std::optional<ShellTemplateImage> search = ShellIconSet::chromeIcons().image(QStringLiteral("search"));
    ASSERT_TRUE(folder && search);
    struct Request {
        const ShellTemplateImage* image;
        int side;
        QColor color;
    };
    const QColor red(220, 20, 30);
    const QColor blue(20, 40, 230);
    const ShellTemplateImage folderCopy = *folder;
    for (int pass = 0; pass < 2; ++pass) {
        // Against the first request, the second changes the colour and comes from a copy, the
        // third changes the size and the fourth changes the image. A stored rendering looked up
        // without one of these would be handed to the wrong request. The second pass repeats them
        // all once the renderings have been made.
        for (const Request& request : {Request{&*folder, 16, red}, Request{&folderCopy, 16, blue}, Request{&*folder, 28, red},
                                       Request{&*search, 16, red}, Request{&folderCopy, 28, blue}}) {
            SCOPED_TRACE(testing::Message() << pass << " " << text(request.image->name()) << " " << request.side << " "
                                            << text(request.color.name()));
            QImage painted(40, 40, QImage::Format_ARGB32_Premultiplied);
            painted.fill(Qt::transparent);
            {
                QPainter painter(&painted);
                request.image->paint(painter, QRectF(2, 2, request.side, request.side), request.color);
            }
            QImage expected(40, 40, QImage::Format_ARGB32_Premultiplied);
            expected.fill(Qt::transparent);
            {
                QPainter painter(&expected);
                // render() at the same size and origin is the reference, and the comparison below
                // is exact to the pixel.
                painter.drawImage(QPointF(2, 2), request.image->render(QSize(request.side, request.side), request.color));
            }
            EXPECT_EQ(painted, expected);
            EXPECT_EQ(coverage(painted, request.color).offColor, 0);
        }
    }
}
