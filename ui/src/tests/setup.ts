import { afterEach } from 'vitest';
import { cleanup, configure } from '@testing-library/react';
import { MotionGlobalConfig } from 'motion/react';

// Screen changes wait for the leaving screen's exit; with animations skipped that is one frame.
MotionGlobalConfig.skipAnimations = true;

// Waiting for a screen is quick on an idle machine; a busy one may need longer.
configure({ asyncUtilTimeout: 10000 });

afterEach(() => {
  cleanup();
});
