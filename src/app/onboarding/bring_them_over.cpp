/*
 * Holds the state behind the invite controls and turns presses into work on the model's
 * membership. The texts are built from the model on each call; only the copied mark and the open
 * code card are kept here as flags. Model signals and changes of the two flags both leave through
 * changed(), after which a listener reads the getters again.
 */
#include "bring_them_over.h"

#include "app/model/app_model.h"
#include "app/pairing/board_membership.h"
#include "core/support/sleeping.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QUrl>
#include <QUrlQuery>

namespace quillet {

BringThemOver::BringThemOver(AppModel &model, std::shared_ptr<Sleeping> sleeper, QObject *parent)
    : QObject(parent), m_model(model), m_sleeper(std::move(sleeper))
{
    // The three signals have one member-pointer type, which is what lets a braced list hold them.
    for (auto signal : {&AppModel::presenceChanged, &AppModel::boardLinkChanged, &AppModel::tokenChanged})
        connect(&model, signal, this, &BringThemOver::changed);
    connect(&model.membership(), &BoardMembership::shareCodeChanged, this, &BringThemOver::changed);
    connect(&model.membership(), &BoardMembership::isMintingCodeChanged, this, &BringThemOver::changed);
}

BringThemOver::~BringThemOver()
{
    m_copyReset.cancel();
    for (const auto &task : m_tasks)
        task.cancel();
}

QString BringThemOver::theirName() const
{
    const PartnerID partner = m_model.partner();
    if (!m_model.presence().isPaired(partner))
        return QStringLiteral("them");
    return m_model.presence().name(partner);
}

QString BringThemOver::shareTitle() const
{
    return QStringLiteral("send ") + theirName() + QStringLiteral(" our link");
}

QString BringThemOver::message() const
{
    return m_model.membership().shareMessage(m_model.membership().liveShareCode());
}

QString BringThemOver::mailLink() const
{
    // The values are percent-encoded before they go in, because QUrlQuery leaves a "+" as it is. A
    // body of "a+b & c" goes in as "a%2Bb%20%26%20c", so it stays one field.
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"),
                       QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("quillet"))));
    query.addQueryItem(QStringLiteral("body"), QString::fromLatin1(QUrl::toPercentEncoding(message())));
    return QStringLiteral("mailto:?") + query.toString(QUrl::FullyEncoded);
}

void BringThemOver::appear()
{
    QPointer<AppModel> model(&m_model);
    m_tasks.push_back(spawn([model](CancellationToken) -> QCoro::Task<> {
        if (model)
            co_await model->membership().ensureBoardLink();
    }));
}

void BringThemOver::copy()
{
    if (QClipboard *clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setText(message());
    }
    if (m_copied)
        return; // the first press's reset still comes 2 s after it
    m_copied = true;
    emit changed();
    m_copyReset = spawn([this](CancellationToken token) { return resetCopied(token); });
}

QCoro::Task<> BringThemOver::resetCopied(CancellationToken token)
{
    QPointer<BringThemOver> self(this);
    try {
        co_await m_sleeper->sleep(copiedSeconds, token);
    } catch (const CancellationError &) {
        // an early end resets too, when the view is still there
    }
    // The guarded pointer is tested first, since m_copied is gone once the object is. A cancelled
    // token leaves the mark as it stands.
    if (!self || token.isCancelled())
        co_return;
    m_copied = false;
    emit changed();
}

void BringThemOver::openCode()
{
    if (m_showsCode)
        return;
    // Set and announced before a code is asked for, so the card is already open while minting
    // runs.
    m_showsCode = true;
    emit changed();
    if (!m_model.membership().liveShareCode())
        newCode();
}

void BringThemOver::newCode()
{
    // A press during minting is dropped, not queued.
    if (m_model.membership().isMintingCode())
        return;
    QPointer<AppModel> model(&m_model);
    m_tasks.push_back(spawn([model](CancellationToken) -> QCoro::Task<> {
        if (model)
            co_await model->membership().mintShareCode();
    }));
}

} // namespace quillet
