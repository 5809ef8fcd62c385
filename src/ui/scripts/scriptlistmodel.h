#pragma once

#include "core/engine/importedscriptinfo.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

// The cards of the script library screen: one row per library entry, in library order.
class ScriptListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Provided by SourceManagerViewModel")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged FINAL)
public:
    enum Role { IdRole = Qt::UserRole + 1, NameRole, VersionRole, SourceCountRole, IsEnabledRole, LocalNetworkAccessRole };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<ImportedScriptInfo> &entries() const { return m_entries; }
    // Applies a new library: removed rows and rows added at the end are removed and inserted,
    // changed fields get dataChanged with their roles; anything else resets the model.
    void setEntries(const QList<ImportedScriptInfo> &entries);
    // The ids whose scripts may reach this machine and the local network.
    void setLocalNetworkAccess(const QStringList &ids);

Q_SIGNALS:
    void countChanged();

private:
    QList<ImportedScriptInfo> m_entries;
    QStringList m_localAccess;
};
