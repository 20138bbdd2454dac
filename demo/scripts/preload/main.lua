-- Modules the start-up needs before the content check: the SDK hooks and the panel controller.
require "preload/sdk"
require "preload/UIController"
require "preload/DemoProgress"
