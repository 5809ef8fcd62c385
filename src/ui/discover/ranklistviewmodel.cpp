/*
 * Joins the rank-list screen to a RankListSourceViewModel, which does the loading, and to a row
 * model for the view. The inner view model is made on first need by model(), and its signals are
 * passed on as sourceChanged and phaseChanged, while new boards are copied into the rows. Before
 * it exists, source() works from the initial code or the source manager; afterwards the inner view
 * model alone decides. Menu choices and reloads both end in its loadBoards().
 */
#include "ranklistviewmodel.h"

#include "appservices.h"
#include "shellutils.h"

#include "ranklistsourceviewmodel.h"
#include "core/services/discovery/sourcemanager.h"

// ---- Rows ----

int RankListBoardModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_boards.size());
}

QVariant RankListBoardModel::data(const QModelIndex &index, int role) const
{
    // Rejects invalid, foreign and out-of-range indexes, so at() below is given an existing row.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const RankListItem &board = m_boards.at(index.row());
    switch (role) {
    case NameRole: return board.name;
    case BoardIdRole: return board.boardId;
    case CoverUrlRole: return ShellUtils::webUrl(board.coverURL.value_or(QString())).toString();
    case SourceCodeRole: return musicsource::rawValue(board.source);
    default: return {};
    }
}

QHash<int, QByteArray> RankListBoardModel::roleNames() const
{
    return {{NameRole, "name"}, {BoardIdRole, "boardId"}, {CoverUrlRole, "coverUrl"}, {SourceCodeRole, "sourceCode"}};
}

void RankListBoardModel::setBoards(const QList<RankListItem> &boards)
{
    // A reset makes views rebuild all their rows, so a reload that brings the same boards leaves
    // them alone.
    if (boards == m_boards)
        return;
    beginResetModel();
    m_boards = boards;
    endResetModel();
}

// ---- View model ----

RankListViewModel::RankListViewModel(QObject *parent)
    : RankListViewModel(AppServices::instance().rankLists, AppServices::instance().sourceManager(), parent)
{
}

RankListViewModel::RankListViewModel(RankListService *service, SourceManager *sources, QObject *parent)
    : QObject(parent), m_service(service), m_sources(sources)
{
}

// Defined here because the unique_ptr needs the complete RankListSourceViewModel to delete it, and
// the header only declares that class.
RankListViewModel::~RankListViewModel() = default;

void RankListViewModel::setInitialSource(const QString &code)
{
    if (code == m_initialSource)
        return;
    m_initialSource = code;
    Q_EMIT initialSourceChanged();
    // Only without an inner view model does source() depend on the initial code, so only then can
    // this change the platform shown.
    if (!m_model)
        Q_EMIT sourceChanged();
}

RankListSourceViewModel *RankListViewModel::model()
{
    // Returns null while there is no service and no model yet, so callers must check the result.
    if (m_model || !m_service)
        return m_model.get();
    // m_model is still null while source() is evaluated, which is how the initial platform is
    // settled once.
    m_model = std::make_unique<RankListSourceViewModel>(source(), m_service.data());
    RankListSourceViewModel *vm = m_model.get();
    connect(vm, &RankListSourceViewModel::sourceChanged, this, &RankListViewModel::sourceChanged);
    connect(vm, &RankListSourceViewModel::isLoadingBoardsChanged, this, &RankListViewModel::phaseChanged);
    connect(vm, &RankListSourceViewModel::boardsErrorChanged, this, &RankListViewModel::phaseChanged);
    connect(vm, &RankListSourceViewModel::boardsChanged, this, [this] { m_boards.setBoards(m_model->boards()); });
    return vm;
}

MusicSource RankListViewModel::source() const
{
    if (m_model)
        return m_model->source();
    // An empty or unknown code gives no value, and the source manager's platform is used; without
    // a manager it is KuWo.
    if (const auto chosen = musicsource::fromRawValue(m_initialSource))
        return *chosen;
    return m_sources ? m_sources->currentSourceType() : MusicSource::kuwo;
}

QStringList RankListViewModel::sourceNames() const
{
    QStringList names;
    for (MusicSource s : musicsource::rankListCases())
        names.append(musicsource::displayName(s));
    return names;
}

int RankListViewModel::sourceIndex() const
{
    // Gives -1 when the current platform is not among those that offer rank lists.
    return int(musicsource::rankListCases().indexOf(source()));
}

QString RankListViewModel::sourceName() const
{
    return musicsource::displayName(source());
}

RankListViewModel::Phase RankListViewModel::phase() const
{
    // Loading is tested first, so a retry shows the spinner even before the old error text is
    // cleared. Before the first load neither test applies, and the phase is Loaded with no rows.
    if (m_model && m_model->isLoadingBoards())
        return Phase::Loading;
    if (m_model && !m_model->boardsError().isEmpty())
        return Phase::Failed;
    return Phase::Loaded;
}

QString RankListViewModel::errorText() const
{
    return m_model ? m_model->boardsError() : QString();
}

void RankListViewModel::loadBoards()
{
    if (RankListSourceViewModel *vm = model())
        vm->loadBoards();
}

void RankListViewModel::chooseSource(int index)
{
    const QList<MusicSource> &sources = musicsource::rankListCases();
    // Checked before model() is called, so a bad index neither creates the view model nor starts a
    // load.
    if (index < 0 || index >= sources.size())
        return;
    if (RankListSourceViewModel *vm = model())
        vm->setSource(sources.at(index));
}

QVariantMap RankListViewModel::boardDetail(int row) const
{
    // A row that is no longer there, for example after a reload brought fewer boards, gives an
    // empty map.
    if (row < 0 || row >= m_boards.boards().size())
        return {};
    const RankListItem &board = m_boards.boards().at(row);
    return {{QStringLiteral("sourceCode"), musicsource::rawValue(board.source)},
            {QStringLiteral("boardId"), board.boardId},
            {QStringLiteral("name"), board.name},
            {QStringLiteral("coverUrl"), board.coverURL.value_or(QString())}};
}
