// A lint rule: a function holds at most eight `useState`. A component with more keeps its state as a
// model of its own (pure functions over one state, beside it) and passes pieces of it to its views;
// a custom hook counts too, so the state cannot just move into one.
const MOST = 8;

function isUseState(callee) {
  if (callee.type === "Identifier") return callee.name === "useState";
  return (
    callee.type === "MemberExpression" &&
    !callee.computed &&
    callee.property.type === "Identifier" &&
    callee.property.name === "useState"
  );
}

function functionName(node) {
  if (node.id?.name) return node.id.name;
  const parent = node.parent;
  if (parent?.type === "VariableDeclarator" && parent.id.type === "Identifier") return parent.id.name;
  // memo(function …) / forwardRef((props, ref) => …) assigned to a name.
  if (parent?.type === "CallExpression" && parent.parent?.type === "VariableDeclarator")
    return parent.parent.id.name ?? "(anonymous)";
  return "(anonymous)";
}

const rule = {
  meta: {
    type: "suggestion",
    schema: [],
    messages: {
      tooMany:
        "{{name}} holds {{count}} useState (at most {{most}}): keep its state as one model beside it and hand its views what they show",
    },
  },
  create(context) {
    const counts = new Map();
    const enter = (node) => counts.set(node, 0);
    const leave = (node) => {
      const count = counts.get(node);
      counts.delete(node);
      if (count > MOST)
        context.report({ node, messageId: "tooMany", data: { name: functionName(node), count, most: MOST } });
    };
    return {
      FunctionDeclaration: enter,
      FunctionExpression: enter,
      ArrowFunctionExpression: enter,
      "FunctionDeclaration:exit": leave,
      "FunctionExpression:exit": leave,
      "ArrowFunctionExpression:exit": leave,
      CallExpression(node) {
        if (!isUseState(node.callee)) return;
        const fn = context.sourceCode.getAncestors(node).findLast((a) => counts.has(a));
        if (fn) counts.set(fn, counts.get(fn) + 1);
      },
    };
  },
};

export default { rules: { "max-use-state": rule } };
