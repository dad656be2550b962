// The page's own lint rules, loaded by eslint.config.js as the `tarnwick` plugin.

// A handler that only answers a literal: an empty body, or undefined, null, a boolean, a number, a
// string, an empty array or object, `void` of one of those.
function literalValue(node) {
  if (!node) return true;
  switch (node.type) {
    case "Literal":
      return node.regex === undefined;
    case "Identifier":
      return node.name === "undefined";
    case "TemplateLiteral":
      return node.expressions.length === 0;
    case "ArrayExpression":
      return node.elements.length === 0;
    case "ObjectExpression":
      return node.properties.length === 0;
    case "UnaryExpression":
      return node.operator === "void" && literalValue(node.argument);
    case "TSAsExpression":
    case "TSSatisfiesExpression":
    case "TSNonNullExpression":
      return literalValue(node.expression);
    default:
      return false;
  }
}

function swallows(handler) {
  const functions = ["ArrowFunctionExpression", "FunctionExpression", "FunctionDeclaration"];
  if (!handler || !functions.includes(handler.type)) return false;
  const body = handler.body;
  if (body.type !== "BlockStatement") return literalValue(body);
  if (body.body.length === 0) return true;
  return body.body.length === 1 && body.body[0].type === "ReturnStatement" && literalValue(body.body[0].argument);
}

// The function a handler names (`.catch(nothing)`): a function declared under that name, or a
// const whose value is a function, found in the scopes around the call.
function namedFunction(context, node, handler) {
  if (handler?.type !== "Identifier") return null;
  for (let scope = context.sourceCode.getScope(node); scope; scope = scope.upper) {
    const variable = scope.set.get(handler.name);
    if (!variable) continue;
    const [def] = variable.defs;
    if (variable.defs.length !== 1) return null;
    if (def.type === "FunctionName") return def.node;
    if (def.type === "Variable" && def.parent.kind === "const") return def.node.init;
    return null;
  }
  return null;
}

function methodName(callee) {
  if (callee.type === "ChainExpression") return methodName(callee.expression);
  if (callee.type !== "MemberExpression") return null;
  if (!callee.computed && callee.property.type === "Identifier") return callee.property.name;
  if (callee.computed && callee.property.type === "Literal") return String(callee.property.value);
  return null;
}

const noSwallowedCatch = {
  meta: {
    type: "problem",
    docs: { description: "a failure is dropped by name, not by a handler or a catch block that does nothing" },
    schema: [],
    messages: {
      swallowed:
        "this handler drops the failure without a name: use orAbsent(…) for help that may be missing, " +
        "dropped(…) or logged(…) to log it, reportFailure(…) where the user clicked",
      emptyCatch:
        "this catch block drops the failure without a trace: log it (logFailure, logged), report it " +
        "(reportFailure) or answer what the failure means",
    },
  },
  create(context) {
    return {
      CallExpression(node) {
        const name = methodName(node.callee);
        const handler = name === "catch" ? node.arguments[0] : name === "then" ? node.arguments[1] : null;
        if (swallows(handler) || swallows(namedFunction(context, node, handler)))
          context.report({ node: handler, messageId: "swallowed" });
      },
      // A catch block with nothing in it, a comment or not, drops what it caught without a trace.
      CatchClause(node) {
        if (node.body.body.length === 0) context.report({ node: node.body, messageId: "emptyCatch" });
      },
    };
  },
};

export default { rules: { "no-swallowed-catch": noSwallowedCatch } };
