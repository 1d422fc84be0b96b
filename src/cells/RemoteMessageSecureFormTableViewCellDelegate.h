#pragma once

namespace orvanta {

class QVFormEntity;
class RemoteMessageSecureFormTableViewCell;

// Told when the user asks to fill in the secure form of an invitation, after the cell shows
// its loading look.
class RemoteMessageSecureFormTableViewCellDelegate {
public:
    virtual ~RemoteMessageSecureFormTableViewCellDelegate() = default;
    virtual void secureFormCellFillFormClicked(QVFormEntity& form, RemoteMessageSecureFormTableViewCell& cell) = 0;
};

}  // namespace orvanta
