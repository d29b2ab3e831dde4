#!/usr/bin/env python3
"""Writes the benchmark inputs with Python's plistlib: an application-information list of about 50
keys of mixed types in binary (info.bplist, about 3 KB) and XML (info.xml, about 5 KB) form, and a
large binary list, the same keys with an asset catalogue (catalog.bplist, about 300 KB)."""
import datetime
import os
import plistlib

HERE = os.path.dirname(os.path.abspath(__file__))

info = {
    "CFBundleDevelopmentRegion": "en",
    "CFBundleDisplayName": "Qiro Sample",
    "CFBundleExecutable": "QiroSample",
    "CFBundleIdentifier": "org.qiro.sample",
    "CFBundleInfoDictionaryVersion": "6.0",
    "CFBundleName": "QiroSample",
    "CFBundlePackageType": "APPL",
    "CFBundleShortVersionString": "2.4.1",
    "CFBundleVersion": "2041",
    "CFBundleSupportedPlatforms": ["iPhoneOS"],
    "CFBundleLocalizations": ["en", "de", "fr", "ja", "pt-BR", "zh-Hans"],
    "CFBundleURLTypes": [
        {"CFBundleURLName": "org.qiro.sample", "CFBundleURLSchemes": ["qiro", "qiro-sample"]},
        {"CFBundleURLName": "org.qiro.sample.auth", "CFBundleURLSchemes": ["qiro-auth"]},
    ],
    "LSRequiresIPhoneOS": True,
    "LSApplicationQueriesSchemes": ["https", "mailto", "tel"],
    "MinimumOSVersion": "15.0",
    "UIDeviceFamily": [1, 2],
    "UIRequiredDeviceCapabilities": ["arm64", "metal"],
    "UISupportedInterfaceOrientations": [
        "UIInterfaceOrientationPortrait",
        "UIInterfaceOrientationLandscapeLeft",
        "UIInterfaceOrientationLandscapeRight",
    ],
    "UILaunchStoryboardName": "LaunchScreen",
    "UIStatusBarHidden": False,
    "UIViewControllerBasedStatusBarAppearance": True,
    "UIBackgroundModes": ["fetch", "remote-notification"],
    "UIApplicationSceneManifest": {
        "UIApplicationSupportsMultipleScenes": False,
        "UISceneConfigurations": {
            "UIWindowSceneSessionRoleApplication": [
                {"UISceneConfigurationName": "Default Configuration",
                 "UISceneDelegateClassName": "SceneDelegate"},
            ],
        },
    },
    "NSAppTransportSecurity": {
        "NSAllowsArbitraryLoads": False,
        "NSExceptionDomains": {
            "localhost": {"NSExceptionAllowsInsecureHTTPLoads": True,
                          "NSIncludesSubdomains": False},
        },
    },
    "NSCameraUsageDescription": "The camera is used to scan codes that open content in the app.",
    "NSLocationWhenInUseUsageDescription": "Your location is used to show places near you.",
    "NSPhotoLibraryAddUsageDescription": "Saved images are added to your photo library.",
    "NSMicrophoneUsageDescription": "The microphone records voice notes that you attach to items.",
    "NSContactsUsageDescription": "Contacts are read only when you choose to invite someone to a list.",
    "NSUserTrackingUsageDescription": "This identifier is used to measure campaign reach.",
    "QiroBuildNumber": 2041,
    "QiroBuildTimestamp": 1718000000,
    "QiroMaxCacheBytes": 64 * 1024 * 1024,
    "QiroNegativeOffset": -3600,
    "QiroRefreshInterval": 900.5,
    "QiroAnimationScale": 1.0,
    "QiroGoldenRatio": 1.618033988749895,
    "QiroBuildDate": datetime.datetime(2024, 6, 10, 6, 13, 20),
    "QiroExpiryDate": datetime.datetime(2030, 1, 1, 0, 0, 0),
    "QiroSigningKeyHash": bytes(range(32)),
    "QiroIconChecksum": bytes([0xde, 0xad, 0xbe, 0xef] * 4),
    "QiroFeatureFlags": {"newOnboarding": True, "darkMode": True, "betaSearch": False,
                         "rolloutPercent": 25},
    "QiroModules": ["Core", "Networking", "Storage", "Notifications", "Analytics", "Payments"],
    "QiroEmptyList": [],
    "QiroGreeting": "Gr\u00fc\u00df Gott \u2014 \u3053\u3093\u306b\u3061\u306f",
    # The keys the native module reads.
    "GoogleWebClientId": "000000000000-benchclientid.apps.example.com",
    "MixPanelToken": "bench0mixpanel0token000000000000",
    "AppsFlyerSDKKey": "benchAppsFlyerKey0",
    "AppId": "id0000000000",
}

with open(os.path.join(HERE, "info.bplist"), "wb") as f:
    plistlib.dump(info, f, fmt=plistlib.FMT_BINARY)
with open(os.path.join(HERE, "info.xml"), "wb") as f:
    plistlib.dump(info, f, fmt=plistlib.FMT_XML)
print(len(info), "keys")

# A large list, about 300 KB in binary form: an asset catalogue of mixed types, every entry
# distinct so that the writer shares no objects between them.
languages = ["en", "de", "fr", "ja", "pt-BR", "zh-Hans"]
assets = []
for i in range(735):
    assets.append({
        "Name": f"asset-{i:05d}",
        "Path": f"Assets.car/{i % 37:02d}/asset-{i:05d}@{1 + i % 3}x.png",
        "Bytes": 1024 + i * 37,
        "Scale": 1.0 + (i % 3),
        "Checksum": bytes((i * 7 + k) % 256 for k in range(16)),
        "Modified": datetime.datetime(2024, 1, 1) + datetime.timedelta(minutes=17 * i),
        "Tags": [f"group-{i % 11}", f"set-{i % 5}", f"item-{i}"],
        "Title": {lang: f"{lang} title {i} \u2014 \u00e9" if lang != "ja" else f"\u30a2\u30bb\u30c3\u30c8 {i}"
                  for lang in languages},
    })
catalog = dict(info)
catalog["QiroAssets"] = assets
with open(os.path.join(HERE, "catalog.bplist"), "wb") as f:
    plistlib.dump(catalog, f, fmt=plistlib.FMT_BINARY)
print(len(assets), "assets,", os.path.getsize(os.path.join(HERE, "catalog.bplist")), "bytes")
