#pragma once

// Key material of the shipped asset container, set at build time. The two masks are kept apart
// and only combined when a key is derived, so the whole key never sits in the binary.
namespace soravel::metadata {

struct AssetKeyMaterial {
    const char* mask_a_hex; // 64 hexadecimal digits
    const char* mask_b_hex; // 64 hexadecimal digits
    const char* info;       // 17 ASCII characters naming the container format and version
};

AssetKeyMaterial asset_key_material();

} // namespace soravel::metadata
