/*
 * Builds the permission rows from what the Source callbacks report, and rebuilds all of them after
 * a press that may have changed something. state() maps the readings, row() picks the control
 * through controlFor(), and the handlers call the Source and then refresh(). The view caches no
 * reading, so a change made elsewhere shows only when refresh() is called. Callbacks may be empty:
 * each use tests for that and falls back to a default or does nothing.
 */
#include "permission_rows_view.h"

#include "app/menus/row_symbol.h"
#include "card_parts.h"
#include "core/support/logging.h"
#include "design/fonts.h"
#include "design/gui_color.h"
#include "design/tokens.h"
#include "glass_button.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLayoutItem>
#include <QMenu>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace quillet {

using namespace PermissionRows;

namespace {

// The row's white rounded backing, and its icon disc.
class RowBacking : public QWidget {
public:
    RowBacking(bool on, QString symbol, QWidget *parent)
        : QWidget(parent), m_on(on), m_symbol(std::move(symbol))
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        Backing::paintBacking(painter, QRectF(rect()), QColor::fromRgbF(1, 1, 1, 0.38));
        // The disc sits 14 from the left and is 34 wide, centred in whatever height the text gives
        // the row. The left margin set in row() has to match these numbers.
        RowSymbol::paintDisc(painter, QRectF(14, (height() - 34) / 2.0, 34, 34), m_symbol, m_on);
    }

private:
    bool m_on;
    QString m_symbol;
};

QString symbol(Row row)
{
    switch (row) {
    case Row::window:
        return RowSymbol::window;
    case Row::music:
        return RowSymbol::music;
    case Row::faces:
        return RowSymbol::faces;
    case Row::notifications:
        return RowSymbol::bell;
    }
    return {};
}

} // namespace

// Goes by which settings program can be found, not by which desktop is running. With both
// installed, GNOME's is chosen. With only KDE's, notifications have a page and the window has
// none, so the window row then offers no settings.
std::optional<PermissionRowsView::SettingsPage> PermissionRowsView::settingsPage(Row row)
{
    // The desktop has no page for music or for the account picture.
    std::optional<QString> panel;
    if (row == Row::window)
        panel = QStringLiteral("location");
    else if (row == Row::notifications)
        panel = QStringLiteral("notifications");
    if (!panel)
        return std::nullopt;
    const QString gnome = QStandardPaths::findExecutable(QStringLiteral("gnome-control-center"));
    if (!gnome.isEmpty())
        return SettingsPage{gnome, {*panel}};
    const QString kde = QStandardPaths::findExecutable(QStringLiteral("systemsettings"));
    if (!kde.isEmpty() && row == Row::notifications)
        return SettingsPage{kde, {QStringLiteral("kcm_notifications")}};
    return std::nullopt;
}

void PermissionRowsView::openDesktopSettings(Row row)
{
    // Looked up again at the press, as the program may have gone since the row was built. It is
    // started detached, so it does not end with this application, and a failure is only logged.
    const auto page = settingsPage(row);
    if (!page || !QProcess::startDetached(page->program, page->arguments))
        qCInfo(lcApp, "no settings page to open for this permission");
}

PermissionRowsView::PermissionRowsView(Source source, bool showsDetail, QWidget *parent)
    : QWidget(parent), m_source(std::move(source)), m_showsDetail(showsDetail),
      m_column(new QVBoxLayout(this))
{
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(8);
    refresh();
}

// An empty callback counts as a fixed reading: the window is closed, music is not shared, no
// player is denied, a player answers, and faces and notifications still ask. A source that reports
// only that music is shared therefore gets on, not ask.
State PermissionRowsView::state(Row row) const
{
    switch (row) {
    case Row::window:
        return PermissionRows::windowState(m_source.sharing ? m_source.sharing() : LocationSharing::closed);
    case Row::music:
        return PermissionRows::musicState(m_source.sharesMusic && m_source.sharesMusic(),
                                          m_source.anyPlayerDenied && m_source.anyPlayerDenied(),
                                          !m_source.anyPlayerAnswers || m_source.anyPlayerAnswers());
    case Row::faces:
        return PermissionRows::facesState(m_source.contactsAccess ? m_source.contactsAccess()
                                                                  : ContactsAccess::notDetermined);
    case Row::notifications:
        return m_source.notifications ? m_source.notifications() : State::ask;
    }
    return State::ask;
}

void PermissionRowsView::refresh()
{
    // A row's own button may be what asked for the refresh: its row goes later.
    while (QLayoutItem *item = m_column->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // Deletion waits for the event loop, and until then the old row is still a child of
            // this view. Hiding it keeps it from being seen among the new rows.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt() hands the item over, so it must be deleted here. That does not delete the
        // widget it held.
        delete item;
    }
    m_column->addWidget(row(Row::window));
    // The strip goes in straight after the window row, whose precision it sets.
    if (showsPrecision(m_showsDetail, m_source.sharing ? m_source.sharing() : LocationSharing::closed))
        m_column->addWidget(precisionStrip());
    for (const Row each : {Row::music, Row::faces, Row::notifications})
        m_column->addWidget(row(each));
}

// Builds one row from fresh readings. Its handlers run long after this call returns, so they
// capture the row and the settings flag by value.
QWidget *PermissionRowsView::row(Row which)
{
    const State current = state(which);
    auto *backing = new RowBacking(current == State::on, symbol(which), this);
    // Names run from row0 for the window to row3 for notifications, so they follow the order of
    // the enum.
    backing->setObjectName(QStringLiteral("row%1").arg(int(which)));
    auto *line = new QHBoxLayout(backing);
    // Left of the text come the disc's inset of 14, its width of 34 and a gap of 12, which makes
    // 60.
    line->setContentsMargins(14 + 34 + 12, 8, 14, 8);
    line->setSpacing(12);
    const Texts texts = PermissionRows::texts(which);
    auto *words = new QVBoxLayout;
    words->setSpacing(2);
    auto *title = CardParts::text(texts.title, DS::display(17, QFont::Bold), DS::Glass::ink, backing, false);
    title->setAlignment(Qt::AlignLeft);
    // The source's answer wins. The search for a settings program is made only when the source has
    // none to give.
    const bool hasSettings =
        m_source.hasSettings ? m_source.hasSettings(which) : PermissionRowsView::hasDesktopSettings(which);
    const bool missing = m_source.serviceMissing && m_source.serviceMissing(which);
    const Control offer = PermissionRows::controlFor(which, current, missing, hasSettings);
    // A row that cannot be turned on here says why in place of its usual line.
    auto *detail = offer == Control::notHere
                       ? CardParts::text(PermissionRows::notHere(which, missing),
                                         DS::body(11, QFont::DemiBold), DS::Glass::ink, backing)
                       : CardParts::text(texts.line, DS::body(11), DS::Glass::inkMuted, backing);
    detail->setObjectName(QStringLiteral("line"));
    detail->setAlignment(Qt::AlignLeft);
    words->addWidget(title);
    words->addWidget(detail);
    line->addLayout(words, 1);
    // With notHere gone, the state alone fixes the control below: denied means settings, and ask
    // or off means turn on. Only on still has two forms.
    if (offer == Control::notHere)
        return backing;
    line->addSpacing(8);

    const auto openSettings = [this, which] {
        if (m_source.openSettings)
            m_source.openSettings(which);
        else
            PermissionRowsView::openDesktopSettings(which);
    };
    QWidget *control = nullptr;
    switch (current) {
    case State::on: {
        if (offer == Control::on) {
            // Nothing behind the badge: a word, not a button.
            control = CardParts::text(QStringLiteral("\u2713 on"), DS::body(11.5, QFont::Bold), DS::thread,
                                      backing, false);
            break;
        }
        auto *badge = CardParts::plainButton(QStringLiteral("\u2713 on"), DS::body(11.5, QFont::Bold),
                                             DS::thread, backing);
        // Without this policy the badge would not emit customContextMenuRequested.
        badge->setContextMenuPolicy(Qt::CustomContextMenu);
        // The badge is reached only with onWithMenu, which needs a turn-off or a settings page, so
        // the menu has at least one entry. A chosen action can run while exec() is still on the
        // stack, and its refresh() drops this very badge, which is one more reason why rows are
        // deleted later.
        const auto menu = [this, which, openSettings, badge, hasSettings](const QPoint &at) {
            QMenu menu;
            if (hasTurnOff(which))
                menu.addAction(QStringLiteral("turn off"), this, [this] {
                    if (m_source.stopSharingMusic)
                        m_source.stopSharingMusic();
                    refresh();
                });
            if (hasSettings)
                menu.addAction(QStringLiteral("system settings\u2026"), this, openSettings);
            menu.exec(badge->mapToGlobal(at));
        };
        connect(badge, &QWidget::customContextMenuRequested, badge, menu);
        // A click brings no position, so the menu opens at the badge's top left corner. A context
        // menu request brings its own, in the badge's coordinates.
        connect(badge, &QAbstractButton::clicked, badge, [menu] { menu(QPoint(0, 0)); });
        control = badge;
        break;
    }
    case State::denied: {
        auto *settings = new GlassButton(
            PermissionRows::control(current),
            GlassButtonStyle(GlassButtonStyle::Weight::quiet, GlassButtonStyle::ControlSize::small), backing);
        settings->setToolTip(deniedTooltip);
        // No refresh follows, because opening the page changes no reading yet. What the person
        // changes there shows at the next refresh().
        connect(settings, &QAbstractButton::clicked, this, openSettings);
        control = settings;
        break;
    }
    case State::ask:
    case State::off: {
        auto *turnOn = new GlassButton(
            PermissionRows::control(current),
            GlassButtonStyle(GlassButtonStyle::Weight::quiet, GlassButtonStyle::ControlSize::small), backing);
        connect(turnOn, &QAbstractButton::clicked, this, [this, which] {
            // The chain ends with notifications as the remaining row, so a new kind of row would
            // fall to askNotifications unless it is added here.
            const std::function<void()> &action = which == Row::window  ? m_source.openMyWindow
                                                  : which == Row::music ? m_source.askMusic
                                                  : which == Row::faces ? m_source.askContacts
                                                                        : m_source.askNotifications;
            if (action)
                action();
            // Reads the state as soon as the action returns. An answer that comes later needs
            // another refresh() to be seen.
            refresh();
        });
        control = turnOn;
        break;
    }
    }
    // The same name on a label, badge or button lets the control be found whatever its kind. A row
    // that is notHere has no child of this name.
    control->setObjectName(QStringLiteral("control"));
    line->addWidget(control);
    return backing;
}

// Builds the strip with one chip for each precision and a button that closes the window. refresh()
// adds it only on the detailed page while sharing.
QWidget *PermissionRowsView::precisionStrip()
{
    auto *strip = new QWidget(this);
    strip->setObjectName(QStringLiteral("precision"));
    auto *line = new QHBoxLayout(strip);
    line->setContentsMargins(14, 0, 14, 0);
    line->setSpacing(6);
    line->addWidget(CardParts::text(QStringLiteral("how close a look"), DS::body(11.5), DS::Glass::inkMuted,
                                    strip, false));
    line->addStretch();
    // Without a reading the wider of the two choices is marked.
    const Precision current = m_source.precision ? m_source.precision() : Precision::neighbourhood;
    for (const Precision each : precisions) {
        const bool selected = each == current;
        auto *chip = new QPushButton(chipLabel(each), strip);
        chip->setFont(DS::body(11, QFont::Bold));
        chip->setCursor(Qt::PointingHandCursor);
        // The chosen chip's background is written with its alpha in front, as #AARRGGBB. The plain
        // name() would drop the 0.85 and paint it solid.
        chip->setStyleSheet(
            QStringLiteral("QPushButton { border: none; border-radius: 11px; padding: 5px 10px; "
                           "color: %1; background: %2; }")
                .arg(selected ? QStringLiteral("white") : toQColor(DS::Glass::inkMuted).name(),
                     selected ? toQColor(DS::thread.withAlpha(0.85)).name(QColor::HexArgb)
                              : QStringLiteral("rgba(255,255,255,128)")));
        connect(chip, &QPushButton::clicked, this, [this, each] {
            if (m_source.setPrecision)
                m_source.setPrecision(each);
            // The mark moves by rebuilding: the new strip reads the precision back, so a choice
            // the source did not take is not shown as chosen.
            refresh();
        });
        line->addWidget(chip);
    }
    auto *close = CardParts::plainButton(QStringLiteral("close it"), DS::body(11, QFont::DemiBold),
                                         DS::Glass::inkMuted, strip);
    connect(close, &QAbstractButton::clicked, this, [this] {
        if (m_source.closeMyWindow)
            m_source.closeMyWindow();
        // Once the source no longer reports sharing, this rebuild leaves the strip out and the
        // window row offers to turn on again.
        refresh();
    });
    line->addWidget(close);
    return strip;
}

} // namespace quillet
