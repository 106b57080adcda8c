#include "contacts/store.h"

namespace tembro {
namespace {

// Until the vCard store lands: access never determined.
class NoContacts final : public ContactService {
 public:
  int authorizationStatus() override { return 0; }
  void requestAccess(std::function<void()> completion) override { completion(); }
  std::unique_ptr<ContactStore> makeStore() override { return nullptr; }
};

}  // namespace

std::unique_ptr<ContactService> makeHomeContactService(Files&) { return std::make_unique<NoContacts>(); }

}  // namespace tembro
