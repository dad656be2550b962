import { describe, expect, it } from "vitest";
import type { PluginHostMessage } from "./api";
import { onPluginHostMessage, startPluginHostMessages } from "./hostMessages";

describe("plugin host messages", () => {
  it("subscribes once, hands each message to its type's listeners and may subscribe again after a refusal", async () => {
    let refuse = true;
    const subscriptions: Array<(message: PluginHostMessage) => void> = [];
    const subscribe = async (onMessage: (message: PluginHostMessage) => void) => {
      subscriptions.push(onMessage);
      if (refuse) throw new Error("the host did not start");
    };
    await startPluginHostMessages(subscribe);
    refuse = false;
    await Promise.all([startPluginHostMessages(subscribe), startPluginHostMessages(subscribe)]);
    expect(subscriptions.length).toBe(2);

    const heard: unknown[] = [];
    const stop = onPluginHostMessage("usageListening", (m) => heard.push(m.listening));
    onPluginHostMessage("usageListening", () => {
      throw new Error("a broken listener");
    });
    const deliver = subscriptions[1];
    deliver({ type: "usageListening", listening: true });
    deliver({ type: "commandsChanged" });
    stop();
    deliver({ type: "usageListening", listening: false });
    expect(heard).toEqual([true]);
  });
});
