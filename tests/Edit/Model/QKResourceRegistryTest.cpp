// The edit's resource registry with real resources, and composite
// resources with their packages.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <sys/stat.h>

#include "Edit/Model/QKCompositeImpl.h"
#include "Edit/Packages/QKCompositePackage.h"
#include "Edit/Model/QKEditManagerInternal.h"
#include "Edit/Packages/QKPackage.h"
#include "Edit/EditMediaFixtures.h"
#include "QKDNEditManager.h"
#include "QKDNResource.h"
#include "support/GLTestFixture.h"
#include "support/TestUtil.h"

using namespace QKEdit;

namespace {

// md5sum of the bytes of text.
std::string md5sum(const TestUtil::TempDir& dir, const std::string& text) {
    const std::string file = dir.file("md5-input");
    EXPECT_TRUE(TestUtil::writeFile(file, text));
    TestUtil::ChildResult result = TestUtil::runCommand({"md5sum", file});
    return result.out.substr(0, result.out.find(' '));
}

std::string stickerFolder(const TestUtil::TempDir& dir, const std::string& name, const std::string& uuid) {
    const std::string folder = dir.file(name);
    mkdir(folder.c_str(), 0755);
    EXPECT_TRUE(TestUtil::writeFile(folder + "/config.json", "{\"mod_type\":66,\"uuid\":\"" + uuid + "\"}"));
    return folder;
}

// The registry holds its own copy of what was filed.
void expectCopyOf(const QKDNResource* entry, const QKDNResource& filed) {
    ASSERT_NE(entry, nullptr);
    EXPECT_NE(entry, &filed);
    EXPECT_EQ(entry->resourceType(), filed.resourceType());
    EXPECT_EQ(entry->resourcePath(), filed.resourcePath());
    EXPECT_EQ(entry->packageUUid(), filed.packageUUid());
    EXPECT_EQ(entry->compositeId(), filed.compositeId());
    EXPECT_EQ(entry->textureId(), filed.textureId());
    EXPECT_EQ(entry->isValid(), filed.isValid());
}

class QKResourceRegistry : public TestUtil::GLTestFixture {
protected:
    void SetUp() override {
        GLTestFixture::SetUp();
        mEdit = std::make_unique<QKDNEditManager>(QKDNOptions(64, 48, 25), true, 0, -1);
        mInternal = mEdit->internal();
    }
    void TearDown() override {
        mEdit.reset();
        GLTestFixture::TearDown();
    }

    std::unique_ptr<QKDNEditManager> mEdit;
    QKEditManagerInternal* mInternal = nullptr;
};

}  // namespace

TEST_F(QKResourceRegistry, KeysOfRealResources) {
    TestUtil::TempDir dir;
    // A package uuid is the key; the first resource filed under it stays.
    QKDNResource sticker(QKDNResourceTypeSticker, stickerFolder(dir, "a", "uuid-1"));
    QKDNResource sameUuid(QKDNResourceTypeSticker, stickerFolder(dir, "b", "uuid-1"));
    ASSERT_TRUE(sticker.isValid());
    EXPECT_EQ(mInternal->addResource(&sticker), "uuid-1");
    EXPECT_EQ(mInternal->addResource(&sameUuid), "uuid-1");
    expectCopyOf(mInternal->getResource("uuid-1"), sticker);

    // Without uuid: one key per path, the MD5 digest of the path.
    const std::string clip = EditFixtures::clip();
    QKDNResource media(QKDNResourceTypeMediaFile, clip);
    QKDNResource sameFile(QKDNResourceTypeMediaFile, clip);
    const std::string key = mInternal->addResource(&media);
    EXPECT_EQ(key, md5sum(dir, clip));
    EXPECT_EQ(key.size(), 32u);
    EXPECT_EQ(mInternal->addResource(&sameFile), key);
    expectCopyOf(mInternal->getResource(key), media);
    // The same path under another type still finds the first entry.
    QKDNResource asAudio(QKDNResourceTypeAudioFile, EditFixtures::toneWav());
    const std::string toneKey = mInternal->addResource(&asAudio);
    EXPECT_EQ(toneKey, md5sum(dir, EditFixtures::toneWav()));
    EXPECT_NE(toneKey, key);

    // A composite resource is keyed by its composite's id.
    QKDN_ERROR_CODE error = 0;
    QKCompositeImpl* sub = mInternal->createComposite(32, 24, 50, &error);
    ASSERT_NE(sub, nullptr);
    QKDNResource composite(sub);
    EXPECT_EQ(mInternal->addResource(&composite), sub->uuid());
    expectCopyOf(mInternal->getResource(sub->uuid()), composite);

    // Nothing to key by: a fresh id each time.
    QKDNResource texture(4u, 8, 8, true);
    const std::string first = mInternal->addResource(&texture);
    const std::string second = mInternal->addResource(&texture);
    EXPECT_NE(first, second);
    EXPECT_TRUE(TestUtil::matchesRegex(first, "[0-9A-Za-z]{15}-[0-9]+-[0-9]+")) << first;
    expectCopyOf(mInternal->getResource(first), texture);
    EXPECT_EQ(mInternal->getResource("absent"), nullptr);
    EXPECT_EQ(mInternal->addResource(nullptr), "");
}

TEST_F(QKResourceRegistry, CompositeResourcesAndPackages) {
    QKDN_ERROR_CODE error = 0;
    QKCompositeImpl* sub = mInternal->createComposite(32, 24, 50, &error);
    ASSERT_NE(sub, nullptr);
    QKDNResource resource(sub);
    EXPECT_TRUE(resource.isValid());
    EXPECT_EQ(resource.resourceType(), QKDNResourceTypeComposite);
    EXPECT_EQ(resource.width(), 32);
    EXPECT_EQ(resource.height(), 24);
    EXPECT_DOUBLE_EQ(resource.duration(), 2.0);
    EXPECT_EQ(resource.compositeId(), sub->uuid());
    EXPECT_EQ(resource.fileType(), QKDNResourceFileNone);
    // The public facade is not a composite of this library's kind.
    EXPECT_FALSE(QKDNResource(static_cast<QKDNComposite*>(mEdit.get())).isValid());
    EXPECT_TRUE(QKDNResource(static_cast<QKDNComposite*>(mInternal)).isValid());

    std::unique_ptr<QKPackage> package(QKPackage::createPackageFromResource(resource, mInternal));
    auto* held = dynamic_cast<QKCompositePackage*>(package.get());
    ASSERT_NE(held, nullptr);
    EXPECT_TRUE(held->isValid());
    EXPECT_EQ(held->composite(), sub);
    EXPECT_EQ(held->resourceData()->width(), 32);

    // An id that the edit does not hold gives a package without composite.
    std::unique_ptr<QKPackage> none(QKPackage::createPackageFromResource(resource, nullptr));
    ASSERT_NE(none, nullptr);
    EXPECT_FALSE(none->isValid());
    EXPECT_FALSE(none->resource()->isValid());
    mInternal->deleteComposite(sub->uuid());
    std::unique_ptr<QKPackage> gone(QKPackage::createPackageFromResource(resource, mInternal));
    ASSERT_NE(gone, nullptr);
    EXPECT_FALSE(gone->isValid());
    EXPECT_EQ(dynamic_cast<QKCompositePackage*>(gone.get())->composite(), nullptr);
    mInternal->forceClearContextSafeTasks();
}
