/*
 * Describes window designs as constant data that can be built at compile time and compared or
 * hashed at run time. Each design combines frame measures, bar positions, optical settings and a
 * finish, and the finish leads on to the colours and the material value. Callers normally start
 * from a background name, receive a reference to one of the constants, and read its fields or pass
 * its finish to palette. The lookup list and the house design hold copies of the named constants,
 * so designs should be compared by value and not by address.
 */
#pragma once

#include "rgba.h"

#include <QLatin1String>
#include <QString>
#include <QStringView>

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>
#include <optional>

// The window designs drawn behind the board's glass: frame measures, glazing
// bars, painted finish and the optical settings the window scene reads.
namespace quillet::DS::Window {

// A new finish also needs an entry in allFinishes, a name in toString and colours in ownHex;
// otherwise it falls back to cream there.
enum class Finish { cream, sage, oak, blush };

// finishFromString can return only what is listed here.
inline constexpr std::array<Finish, 4> allFinishes = {Finish::cream, Finish::sage, Finish::oak,
                                                      Finish::blush};

// The name doubles as the finish's contribution to a design's hash.
QString toString(Finish finish);
// Exactly "cream", "sage", "oak" or "blush" (case-sensitive).
std::optional<Finish> finishFromString(QStringView raw);

// The finish's paint, shade and trim followed by the two colours every finish
// shares; handed in this order to the frame drawing.
std::array<Rgba, 5> palette(Finish finish);
// 1 for oak (bare wood), 0 for painted finishes.
float material(Finish finish);

// A short list of fractions with value semantics that can live in a constant.
class FractionList {
public:
    // The storage is a fixed array, with no allocation, which is what lets a Style be constexpr.
    static constexpr std::size_t capacity = 4;

    constexpr FractionList() = default;
    constexpr FractionList(std::initializer_list<double> values)
    {
        // Values beyond the capacity are dropped without notice: five values given leave the first
        // four and a size of 4.
        for (double value : values) {
            if (m_size < capacity)
                m_values[m_size++] = value;
        }
    }

    constexpr std::size_t size() const { return m_size; }
    constexpr bool empty() const { return m_size == 0; }
    constexpr const double *begin() const { return m_values.data(); }
    // Ends at the stored count, not the capacity, so a range loop never sees the unused zero
    // slots.
    constexpr const double *end() const { return m_values.data() + m_size; }
    // There is no bounds check: the index must stay below capacity, and one between size and
    // capacity reads 0.
    constexpr double operator[](std::size_t i) const { return m_values[i]; }

    constexpr bool operator==(const FractionList &other) const
    {
        // Passing both ends makes the lengths count as well, so {0.3} differs from {0.3, 0} even
        // though their arrays hold the same numbers.
        return std::equal(begin(), end(), other.begin(), other.end());
    }

private:
    // Zeroed from the start because a constant needs every slot initialised, including those
    // beyond m_size.
    std::array<double, capacity> m_values{};
    std::size_t m_size = 0;
};

// An aggregate whose constants are filled by position, so moving or inserting a field shifts every
// value after it in the four designs. The text fields are views that own nothing; their characters
// must outlive the design, as string literals do.
struct Style {
    QLatin1String id;
    QLatin1String name;
    // The key that forBackground compares with its argument.
    QLatin1String background;
    double frameSide = 0;
    double frameTop = 0;
    double frameBottom = 0;
    double stile = 0;
    double topRail = 0;
    double bottomRail = 0;
    double meetingStile = 0;
    double bar = 0;
    // Heights of the horizontal bars as fractions of the glass, measured from its top: 0.3 on
    // glass 200 high centres a bar 60 down.
    FractionList rows;
    // Counts panes across each half of the glass, not the whole window: 1 adds no vertical bars, 2
    // adds one to each half.
    int columns = 1;
    double ovolo = 0;
    // Selects both the palette and the material value.
    Finish finish = Finish::cream;
    double focus = 0;
    double warmth = 0;
    double fade = 0;
    double halation = 0;

    bool operator==(const Style &other) const;

    // Style is still incomplete inside its own body, so the constants are only declared here and
    // get their values once the struct is closed.
    static const Style cream;
    static const Style sage;
    static const Style oak;
    static const Style blush;
    static const Style house;
    // The order matters: forBackground returns the first match and takes blush by its index, 3.
    static const std::array<Style, 4> all;

    // "lilac" gets blush; otherwise the first design made for that background;
    // anything else the house design.
    static const Style &forBackground(QStringView background);
};

// The four designs, as compile-time constants.
inline constexpr Style Style::cream = {QLatin1String("cream"),
                                       QLatin1String("cream casement"),
                                       QLatin1String("oat"),
                                       34,
                                       50,
                                       52,
                                       26,
                                       26,
                                       36,
                                       21,
                                       16,
                                       {0.3},
                                       1,
                                       8.5,
                                       Finish::cream,
                                       0.03,
                                       0.3,
                                       0.25,
                                       0.25};
// The only design with two columns, hence the only one whose swatch shows vertical bars beside the
// meeting stile.
inline constexpr Style Style::sage = {QLatin1String("sage"),
                                      QLatin1String("sage cottage"),
                                      QLatin1String("sage"),
                                      34,
                                      50,
                                      52,
                                      26,
                                      26,
                                      36,
                                      21,
                                      15,
                                      {0.3},
                                      2,
                                      8,
                                      Finish::sage,
                                      0.04,
                                      0.35,
                                      0.3,
                                      0.2};
// The one design for which material returns 1.
inline constexpr Style Style::oak = {QLatin1String("oak"),
                                     QLatin1String("honey oak"),
                                     QLatin1String("butter"),
                                     34,
                                     50,
                                     52,
                                     27,
                                     27,
                                     36,
                                     22,
                                     17,
                                     {0.3},
                                     1,
                                     7,
                                     Finish::oak,
                                     0.06,
                                     0.55,
                                     0.35,
                                     0.4};
// Serves two backgrounds: its own "blush" and, through the special case in forBackground, "lilac".
inline constexpr Style Style::blush = {QLatin1String("blush"),
                                       QLatin1String("blush dream"),
                                       QLatin1String("blush"),
                                       34,
                                       50,
                                       52,
                                       26,
                                       26,
                                       36,
                                       21,
                                       16,
                                       {0.3},
                                       1,
                                       8.5,
                                       Finish::blush,
                                       0.1,
                                       0.35,
                                       0.45,
                                       0.55};
// A separate object equal to cream; forBackground returns it when nothing matches.
inline constexpr Style Style::house = Style::cream;
// Must follow the four designs, since it copies their values. Its static lifetime keeps the
// references from forBackground valid for the whole run.
inline constexpr std::array<Style, 4> Style::all = {Style::cream, Style::sage, Style::oak, Style::blush};

size_t qHash(const Style &style, size_t seed = 0) noexcept;

} // namespace quillet::DS::Window
