/*
 * Gives back package uses, releasing the engine package when due.
 */
#include "content/MyAssetBundle.h"

#include "core/LOG.h"

void MyAssetBundle::Unload(bool forceUnload) {
  --ReferencedCount;
  if (!bundle_) return;
  // Below zero, only force still unloads.
  if (ReferencedCount == 0 || forceUnload) {
    if (VelHelper::LOG::UseLog()) VelHelper::LOG::Log("资源释放：" + bundle_->name());
    bundle_->Unload(false);
    bundle_.reset();
  }
}
