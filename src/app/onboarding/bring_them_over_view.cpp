/*
 * Lays out the invite controls once and afterwards only shows, hides and relabels them. Presses go
 * to the BringThemOver state object, which is a child of this widget; its changed() signal leads
 * back to follow(), which reads the state and the membership afresh. Link and code each have a
 * spinner that stands in until the value exists. Showing the widget is what asks for the link.
 */
#include "bring_them_over_view.h"

#include "app/model/app_model.h"
#include "app/pairing/board_membership.h"
#include "bring_them_over.h"
#include "card_parts.h"
#include "design/fonts.h"
#include "design/tokens.h"
#include "glass_button.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QPainter>
#include <QUrl>
#include <QVBoxLayout>

namespace quillet {

namespace {

const QString copiedLabel = QStringLiteral("\u2713 copied");

// The code as it is read out: "123 456" for six characters, else as it is.
QString spaced(const QString &code)
{
    // "123456" becomes "123 456"; a code of five or seven characters is returned untouched, since
    // it has no even split.
    return code.size() == 6 ? code.left(3) + u' ' + code.right(3) : code;
}

} // namespace

BringThemOverView::BringThemOverView(AppModel &model, bool isCompact, std::shared_ptr<Sleeping> sleeper,
                                     QWidget *parent)
    : QWidget(parent), m_model(model), m_compact(isCompact),
      m_state(new BringThemOver(model, std::move(sleeper), this))
{
    using Weight = GlassButtonStyle::Weight;
    using Size = GlassButtonStyle::ControlSize;
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    m_linkSpinner = new Spinner(DS::thread, this);
    // Overrides only the height of the spinner's fixed 16 by 16 size. It stays 16 wide and draws
    // around its middle, so the extra height is empty space that holds the row's place.
    m_linkSpinner->setFixedHeight(isCompact ? 38 : 46);
    column->addWidget(m_linkSpinner, 0, Qt::AlignHCenter);

    m_shareRow = new QWidget(this);
    auto *row = new QHBoxLayout(m_shareRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    // Starts without a label; follow() fills in the title, which depends on the other person's
    // name and can change later.
    m_share = new GlassButton({},
                              GlassButtonStyle(isCompact ? Weight::quiet : Weight::primary,
                                               isCompact ? Size::regular : Size::large),
                              m_shareRow);
    m_share->setObjectName(QStringLiteral("share"));
    // The quiet copy button is the regular size beside either share button,
    // and as wide as its longer label from the start: "✓ copied" neither
    // moves the row nor widens it past the card, whose words it would cut.
    m_copy = new GlassButton(copiedLabel, GlassButtonStyle(Weight::quiet, Size::regular), m_shareRow);
    // Has to be measured while the button still carries the longer label, before follow() at the
    // end of the constructor puts "copy" on it.
    m_copy->setMinimumWidth(m_copy->sizeHint().width());
    m_copy->setObjectName(QStringLiteral("copy"));
    m_copy->setToolTip(QStringLiteral("copy the link"));
    // Fixed, so assistive tools keep one name for the button while its visible label switches.
    m_copy->setAccessibleName(QStringLiteral("copy the link"));
    row->addStretch();
    row->addWidget(m_share);
    row->addWidget(m_copy);
    row->addStretch();
    column->addWidget(m_shareRow);

    m_openCode = CardParts::plainButton(QStringLiteral("on a call? read them six digits"),
                                        DS::body(11.5, QFont::DemiBold), DS::Glass::inkMuted, this);
    m_openCode->setObjectName(QStringLiteral("openCode"));
    column->addWidget(m_openCode, 0, Qt::AlignHCenter);

    m_codeCard = new Backing(QColor::fromRgbF(1, 1, 1, 0.55), this); // the code card
    auto *card = new QVBoxLayout(m_codeCard);
    card->setContentsMargins(22, 12, 22, 12);
    card->setSpacing(6);
    m_code = CardParts::text({}, DS::digits(40), DS::Glass::ink, m_codeCard, false);
    m_code->setObjectName(QStringLiteral("code"));
    // Lets the code be selected with the mouse.
    m_code->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Letter spacing belongs to the font, and font() gives a copy, so the changed font has to be
    // set back on the label.
    QFont codeFont = m_code->font();
    codeFont.setLetterSpacing(QFont::AbsoluteSpacing, 4);
    m_code->setFont(codeFont);
    card->addWidget(m_code);
    m_codeCaption = new QWidget(m_codeCard);
    auto *captionRow = new QHBoxLayout(m_codeCaption);
    captionRow->setContentsMargins(0, 0, 0, 0);
    captionRow->setSpacing(8);
    captionRow->addWidget(CardParts::text(QStringLiteral("they type it into their app \u00b7 good for a day"),
                                          DS::body(10.5), DS::Glass::inkMuted, m_codeCaption, false));
    m_newCode = CardParts::plainButton(QStringLiteral("new code"), DS::body(10.5, QFont::DemiBold),
                                       DS::thread, m_codeCaption);
    m_newCode->setObjectName(QStringLiteral("newCode"));
    captionRow->addWidget(m_newCode);
    card->addWidget(m_codeCaption, 0, Qt::AlignHCenter);
    m_codeSpinner = new Spinner(DS::thread, m_codeCard);
    // The height is again the only part changed; the spinner's width stays 16.
    m_codeSpinner->setFixedHeight(54);
    card->addWidget(m_codeSpinner, 0, Qt::AlignHCenter);
    column->addWidget(m_codeCard, 0, Qt::AlignHCenter);

    connect(m_share, &QAbstractButton::clicked, this, [this] {
        // Sharing on this desktop is a mail with the subject and the message.
        QDesktopServices::openUrl(QUrl(m_state->mailLink(), QUrl::StrictMode));
    });
    connect(m_copy, &QAbstractButton::clicked, m_state, &BringThemOver::copy);
    connect(m_openCode, &QAbstractButton::clicked, m_state, &BringThemOver::openCode);
    connect(m_newCode, &QAbstractButton::clicked, m_state, &BringThemOver::newCode);
    connect(m_state, &BringThemOver::changed, this, &BringThemOverView::follow);
    // Nothing has emitted changed() yet, so the first labels and visibilities are set by hand. It
    // needs every widget above to exist.
    follow();
}

void BringThemOverView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Runs on each show event, not just the first, so the request for a link is repeated when the
    // widget comes back.
    m_state->appear();
}

// Paints nothing of its own: the child widgets draw themselves over whatever lies behind.
void BringThemOverView::paintEvent(QPaintEvent *) {}

// Brings every changing part in line with the current state. It sets values outright and keeps no
// memory of the last call, so extra calls do no harm.
void BringThemOverView::follow()
{
    const BoardMembership &membership = m_model.membership();
    const bool hasLink = membership.shareURL().has_value();
    m_linkSpinner->setVisible(!hasLink);
    m_shareRow->setVisible(hasLink);
    m_share->setText(m_state->shareTitle());
    m_copy->setText(m_state->copied() ? copiedLabel : QStringLiteral("copy"));
    // The new labels may need other widths; this makes the row's layout ask for the size hints
    // again.
    for (QAbstractButton *button : {m_share, m_copy})
        button->updateGeometry();
    m_openCode->setVisible(!m_state->showsCode());
    m_codeCard->setVisible(m_state->showsCode());
    const auto code = membership.liveShareCode();
    m_code->setVisible(code.has_value());
    m_codeCaption->setVisible(code.has_value());
    // Depends on there being no live code, not on minting being under way. A code that is still
    // live while a new one is minted stays on show.
    m_codeSpinner->setVisible(!code);
    // Without a code the label keeps its old text, which is not seen because the label was hidden
    // above.
    if (code)
        m_code->setText(spaced(code->code));
    m_newCode->setEnabled(!membership.isMintingCode());
}

} // namespace quillet
